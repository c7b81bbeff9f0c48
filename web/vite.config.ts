import { existsSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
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

export default defineConfig({
  plugins: [vue()],
  // The server hands the files out below any path, so every reference stays relative.
  base: './',
  define: { __ZAVA_PAYLOAD_IV__: JSON.stringify(payloadIv()) },
  build: {
    outDir: `${root}/assets/web`,
    emptyOutDir: true,
    // Not "assets": a request path starting with "assets/assets" means the program's own assets.
    assetsDir: 'static',
    target: 'es2020',
    reportCompressedSize: true,
  },
  test: {
    environment: 'node',
    include: ['tests/**/*.test.ts'],
  },
})
