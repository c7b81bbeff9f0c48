import { existsSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
import { build, type Plugin, type Rollup } from 'vite'
import vue from '@vitejs/plugin-vue'

const root = fileURLToPath(new URL('..', import.meta.url))

// The payload cipher's IV has one source: the CMake cache entry ZAVA_PAYLOAD_IV (its default in
// CMakeLists.txt, or the value a configured build tree holds), or the environment for a build of its own.
function payloadIv(): string {
  if (process.env.ZAVA_PAYLOAD_IV) return process.env.ZAVA_PAYLOAD_IV
  const cache = `${root}/build/CMakeCache.txt`
  if (existsSync(cache)) {
    const m = /^ZAVA_PAYLOAD_IV:STRING=(.*)$/m.exec(readFileSync(cache, 'utf8'))
    if (m) return m[1]
  }
  const m = /set\(ZAVA_PAYLOAD_IV "([^"]*)" CACHE/.exec(readFileSync(`${root}/CMakeLists.txt`, 'utf8'))
  if (!m) throw new Error('ZAVA_PAYLOAD_IV is not set in CMakeLists.txt')
  return m[1]
}

const define = { __ZAVA_PAYLOAD_IV__: JSON.stringify(payloadIv()) }

// One file of `entry` and what it imports, as a classic script (workers included).
async function classicScript(entry: string, defines: Record<string, string>): Promise<string> {
  const result = (await build({
    configFile: false,
    root: fileURLToPath(new URL('.', import.meta.url)),
    logLevel: 'warn',
    define: defines,
    build: {
      write: false,
      // ZAVA_NO_MINIFY=1 (with --minify false) keeps the names, for reading profiles.
      minify: process.env.ZAVA_NO_MINIFY ? false : 'esbuild',
      target: 'es2020',
      lib: {
        entry: fileURLToPath(new URL(entry, import.meta.url)),
        formats: ['iife'],
        name: 'zava',
        fileName: 'script',
      },
    },
  })) as Rollup.RollupOutput | Rollup.RollupOutput[]
  const chunks = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output).filter((o) => o.type === 'chunk')
  if (chunks.length !== 1) throw new Error(`${entry} was built into ${chunks.length} files`)
  return chunks[0].code
}

// The head script (src/boot.ts) with the transport's worker's script inside it as text: it starts the worker
// while the page is still being read, before the application's module runs.
async function headScript(): Promise<string> {
  const worker = await classicScript('src/lib/transport.worker.ts', define)
  return classicScript('src/boot.ts', { ...define, __ZAVA_WORKER_SCRIPT__: JSON.stringify(worker) })
}

// In a script element, "<!--" and "</script" can only stand in a string, a template or a pattern, where "\x3C"
// means "<" as well; in the page they would end or change the element that holds the script.
const scriptText = (code: string) => code.replace(/<(?=!--|\/script)/gi, '\\x3C')

// The script and the style sheet go into index.html itself: the page is then one request, and its script runs
// as soon as the page has been read instead of after a second round trip to the server. The head script goes
// first; the application's module is in the page as text, which the head script runs once it has made its first
// calls. (The development server has no head script: the application then reads every answer itself.)
function inlineIntoPage(): Plugin {
  return {
    name: 'zava-inline-into-page',
    apply: 'build',
    enforce: 'post',
    async generateBundle(_options, bundle) {
      const page = bundle['index.html']
      if (!page || page.type !== 'asset') throw new Error('no index.html in the build')
      let html = String(page.source)
      for (const [name, file] of Object.entries(bundle)) {
        let text: string
        let tag: RegExp
        const quoted = name.replace(/[.]/g, '\\.')
        if (file.type === 'chunk') {
          text = scriptText(file.code)
          tag = new RegExp(`<script type="module" crossorigin src="\\./${quoted}"></script>`)
        } else if (name.endsWith('.css')) {
          text = String(file.source)
          if (/<\/style/i.test(text)) throw new Error(`${name} cannot be put into the page as it is`)
          tag = new RegExp(`<link rel="stylesheet" crossorigin href="\\./${quoted}">`)
        } else continue
        if (!tag.test(html)) throw new Error(`index.html does not refer to ${name}`)
        html = html.replace(tag, () =>
          file.type === 'chunk'
            ? `<script type="text/x-zava-app" id="zava-app">${text}</script>`
            : `<style>${text}</style>`,
        )
        delete bundle[name]
      }
      // First in the head, before the application's module (which the parser would read through first).
      if (!html.includes('</title>')) throw new Error('index.html has no title')
      const head = scriptText(await headScript())
      page.source = html.replace('</title>', () => `</title>\n<script>${head}</script>`)
    },
  }
}

export default defineConfig({
  plugins: [vue(), inlineIntoPage()],
  // The server hands the files out below any path, so every reference stays relative.
  base: './',
  define,
  build: {
    outDir: `${root}/assets/web`,
    emptyOutDir: true,
    // Not "assets": a request path starting with "assets/assets" means the program's own assets.
    assetsDir: 'static',
    target: 'es2020',
    // Everything is in the page: nothing to preload.
    modulePreload: { polyfill: false },
    reportCompressedSize: true,
  },
  test: {
    environment: 'node',
    include: ['tests/**/*.test.ts'],
  },
})
