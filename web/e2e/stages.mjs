// Where the time of the first load goes: the benchmark's vault, then per run the page's own timeline
// (navigation, resources, the app's performance marks, the first card), printed as medians.
// Usage: node e2e/stages.mjs ZAVA_BINARY [ENTRIES] [RUNS]
// With ASSETS=folder the page's files come from that folder through a proxy in front of the server (the
// requests of the page keep their Host, so the payload key is the proxy's origin): a changed client can be
// measured without rebuilding the program.
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs'
import { createServer, request } from 'node:http'
import { connect } from 'node:net'
import { extname, join } from 'node:path'
import { chromium } from 'playwright-core'
import {
  benchFlags,
  benchVault,
  browserPath,
  cpuByPart,
  firstCardProbe,
  selfTimes,
  startedCpu,
  traceCategories,
} from './harness.mjs'

const { vault, runs } = await benchVault(process.argv)

// A proxy in front of the server that hands out the page's files from `folder`.
async function proxyFor(folder) {
  const types = {
    '.html': 'text/html;charset=UTF-8',
    '.js': 'text/javascript;charset=UTF-8',
    '.css': 'text/css;charset=UTF-8',
  }
  const proxy = createServer((req, res) => {
    if (req.method === 'GET') {
      let p = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1))
      if (!p || p.endsWith('/')) p += 'index.html'
      const file = join(folder, p)
      if (!existsSync(file) || !statSync(file).isFile()) {
        res.writeHead(404).end('not found')
        return
      }
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' })
      createReadStream(file).pipe(res)
      return
    }
    const inner = request(
      { port: vault.port, host: '127.0.0.1', method: req.method, path: req.url, headers: req.headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers)
        answer.pipe(res)
      },
    )
    inner.on('error', () => res.destroy())
    req.pipe(inner)
  })
  proxy.on('upgrade', (req, socket, head) => {
    socket.on('error', () => {})
    const inner = connect(vault.port, '127.0.0.1', () => {
      let text = `${req.method} ${req.url} HTTP/1.1\r\n`
      for (let i = 0; i < req.rawHeaders.length; i += 2) text += `${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}\r\n`
      inner.on('error', () => socket.destroy())
      inner.write(text + '\r\n')
      inner.write(head)
      inner.pipe(socket)
      socket.pipe(inner)
    })
  })
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve))
  return proxy
}

// The variants measured, run in turn: the program's own files, or each folder of ASSETS (colon-separated).
const variants = []
if (process.env.ASSETS)
  for (const folder of process.env.ASSETS.split(':')) {
    const proxy = await proxyFor(folder)
    variants.push({ name: folder, origin: `http://127.0.0.1:${proxy.address().port}`, proxy })
  }
else variants.push({ name: 'zava', origin: vault.origin, proxy: null })

const browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox', ...benchFlags] })
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1]
try {
  for (const v of variants) v.rows = new Map()
  // One run first that counts for nothing: the server's first answer reads the database cold.
  for (let run = -1; run < runs * variants.length; ++run) {
    const variant = variants[Math.max(0, run) % variants.length]
    const origin = variant.origin
    const note = (name, value) => {
      if (run < 0) return
      if (value === undefined || value === null || Number.isNaN(value)) return
      if (!variant.rows.has(name)) variant.rows.set(name, [])
      variant.rows.get(name).push(Math.round(value))
    }
    const context = await browser.newContext({ locale: 'zh-CN' })
    await context.addInitScript(firstCardProbe)
    const page = await context.newPage()
    if (process.env.DEBUG) page.on('console', (m) => console.log(`console: ${m.text()}`))
    let cdp = null
    if (process.env.PROFILE) {
      cdp = await context.newCDPSession(page)
      await cdp.send('Profiler.enable')
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 })
      await cdp.send('Profiler.start')
    }
    const tracing = process.env.TRACE && run === runs * variants.length - 1
    if (tracing) await browser.startTracing(page, { path: process.env.TRACE, categories: traceCategories })
    const busy = () => {
      const f = readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number)
      return (f[0] + f[1] + f[2] + f[5] + f[6]) * 10 // user, nice, system, irq, softirq: ms of CPU (100 Hz ticks)
    }
    const busyBefore = busy()
    const cpuBefore = startedCpu(Boolean(process.env.THREADS))
    const start = Date.now()
    await page.goto(origin + '/')
    await page.locator('[data-test=vault-card]').first().waitFor()
    note('total (bench)', Date.now() - start)
    note('CPU busy over the machine during it', busy() - busyBefore)
    const cpuAfter = startedCpu(Boolean(process.env.THREADS))
    note('CPU of the browser and the server during it', cpuAfter.total - cpuBefore.total)
    for (const [name, ms] of cpuByPart(cpuBefore, cpuAfter)) note(name, ms)
    await page.waitForFunction(() => performance.getEntriesByName('probe:painted').length > 0)
    const t = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0]
      const out = {
        'html responseEnd': nav.responseEnd,
        domInteractive: nav.domInteractive,
        domContentLoaded: nav.domContentLoadedEventEnd,
      }
      // The second request of the same address is named with a "#2".
      const named = (name) => {
        let n = name
          .replace(location.origin, '')
          .replace(/-[\w-]{8}\./, '.')
          .replace(/\/api\/[^/]+\//, '/api/')
        for (let i = 2; `${n} start` in out || n in out; ++i) n = n.replace(/ #\d+$/, '') + ` #${i}`
        return n
      }
      for (const r of performance.getEntriesByType('resource')) {
        const name = named(r.name)
        out[`${name} start`] = r.startTime
        out[`${name} responseStart`] = r.responseStart
        out[`${name} end`] = r.responseEnd
      }
      for (const m of performance.getEntriesByType('mark')) out[named(m.name)] = m.startTime
      return out
    })
    // The transport worker's requests, on the page's timeline.
    const pageOrigin = await page.evaluate(() => performance.timeOrigin)
    for (const worker of page.workers()) {
      const w = await worker.evaluate(() => [
        performance.timeOrigin,
        performance.getEntriesByType('resource').map((r) => [r.name, r.startTime, r.responseStart, r.responseEnd]),
      ])
      const shift = w[0] - pageOrigin
      const seen = new Set()
      for (const [url, start, responseStart, end] of w[1]) {
        let name = 'worker ' + url.replace(/^https?:\/\/[^/]+/, '').replace(/\/api\/[^/]+\//, '/api/')
        for (let i = 2; seen.has(name); ++i) name = name.replace(/ #\d+$/, '') + ` #${i}`
        seen.add(name)
        t[`${name} start`] = start + shift
        t[`${name} responseStart`] = responseStart + shift
        t[`${name} end`] = end + shift
      }
    }
    for (const [k, v] of Object.entries(t)) note(k, v)
    if (tracing) await browser.stopTracing()
    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop')
      const self = new Map()
      for (const [key, ms] of selfTimes(profile)) self.set(key, (self.get(key) ?? 0) + ms)
      for (const [k, v] of self) note(`self ${k}`, v)
    }
    await context.close()
  }
  for (const v of variants) {
    console.log(`== ${v.name}`)
    const list = [...v.rows.entries()].sort((a, b) => median(a[1]) - median(b[1]))
    for (const [name, values] of list)
      if (!name.startsWith('self ') || median(values) >= 4)
        console.log(`${String(median(values)).padStart(6)} ms  ${name}  (${values.join(' ')})`)
  }
} finally {
  await browser.close()
  for (const v of variants) v.proxy?.close()
  await vault.remove()
}
