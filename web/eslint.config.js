// Lint rules of the browser client: the recommended sets of ESLint, typescript-eslint and eslint-plugin-vue;
// layout is Prettier's alone (eslint-config-prettier turns off the rules it would fight with).
import js from '@eslint/js'
import prettier from 'eslint-config-prettier'
import vue from 'eslint-plugin-vue'
import globals from 'globals'
import tseslint from 'typescript-eslint'

export default tseslint.config(
  { ignores: ['node_modules/', 'e2e/output/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  // The page and its workers.
  {
    files: ['src/**'],
    languageOptions: { globals: { ...globals.browser, ...globals.worker } },
  },
  // The tests and the build configuration run in Node.
  {
    files: ['tests/**', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  // The end-to-end scripts run in Node and hand functions to the page and its workers, which run them there.
  {
    files: ['e2e/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      // An unused argument or caught error named with a leading underscore is meant.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // A record given to a component is the Replica's own object: it is edited in place and then written through
      // the Replica. Replacing a prop itself is still an error.
      'vue/no-mutating-props': ['error', { shallowOnly: true }],
      // These names stand for no HTML element, which is what the rule guards against.
      'vue/multi-word-component-names': ['error', { ignores: ['Attachments', 'Icon', 'Sheet'] }],
      // An optional prop typed in TypeScript is undefined when not given, which the components rely on.
      'vue/require-default-prop': 'off',
    },
  },
  prettier,
)
