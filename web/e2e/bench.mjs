// First load of the browser client plus the listing of a vault of 10,000 entries, in Chromium on loopback
// against the real `zava --serve`: from the navigation's start until the first frame that shows the list's cards,
// on the page's own clock, each run in a fresh browser context (empty cache and storage) with the tab's auth code
// in its session. Usage: node e2e/bench.mjs ZAVA_BINARY [ENTRIES] [RUNS]
import { Chromium } from './cdp.mjs'
import { benchVault, browserPath, cpuByPart, firstCardProbe, sleep, startedCpu } from './harness.mjs'

const { vault, count, runs } = await benchVault(process.argv)
const browser = await Chromium.launch(browserPath)
try {
  const times = []
  const cpu = []
  const parts = new Map()
  // One run first that counts for nothing: the server's first answer reads the database cold.
  for (let run = -1; run < runs; ++run) {
    const page = await browser.newPage(firstCardProbe)
    // With TRACE=file: a trace of the last run, for e2e/trace-summary.mjs (TRACE_MORE adds categories).
    const tracing =
      process.env.TRACE && run === runs - 1
        ? await browser.startTracing(
            ['devtools.timeline', 'v8', 'blink', 'loading', 'disabled-by-default-devtools.timeline', ...(process.env.TRACE_MORE ?? '').split(',').filter(Boolean)],
            process.env.TRACE,
          )
        : null
    const cpuBefore = startedCpu(Boolean(process.env.THREADS))
    await page.goto(vault.origin + '/')
    let t = null
    for (let waited = 0; !t; waited += 20) {
      if (waited > 30000) throw new Error('no card was shown')
      await sleep(20)
      t = await page.evaluate(`(() => {
        const painted = performance.getEntriesByName('probe:painted')[0]
        if (!painted) return null
        const first = document.querySelector('[data-test=vault-card] .card-title').textContent
        return { painted: painted.startTime, first }
      })()`)
    }
    if (tracing) await tracing()
    if (t.first !== '条目 9500' && count === 10000) throw new Error(`first card: ${t.first}`)
    // With TIMELINE=1: the page's marks and requests, the worker's requests on the page's clock.
    if (process.env.TIMELINE && run >= 0) {
      const entries = `[performance.timeOrigin, [...performance.getEntriesByType('resource'), ...performance.getEntriesByType('mark')]
        .map((e) => [e.name.replace(/^https?:\\/\\/[^/]+/, '').replace(/\\/api\\/[^/]+\\//, '/api/'), e.startTime, e.responseEnd ?? null])]`
      const [origin, own] = await page.evaluate(entries)
      const rows = own.map(([name, at, end]) => [at, end === null ? name : `${name} (ends ${Math.round(end)})`])
      for (const [workerOrigin, list] of await page.inWorkers(entries))
        for (const [name, at, end] of list) rows.push([at + workerOrigin - origin, `worker ${name} (ends ${Math.round(end + workerOrigin - origin)})`])
      rows.push([t.painted, 'drawn'])
      console.log(`-- run ${run}: ` + rows.sort((a, b) => a[0] - b[0]).map(([at, what]) => `${Math.round(at)} ${what}`).join(' | '))
    }
    if (run >= 0) times.push(Math.round(t.painted))
    if (run >= 0) {
      const cpuAfter = startedCpu(Boolean(process.env.THREADS))
      cpu.push(cpuAfter.total - cpuBefore.total)
      // With THREADS=1: the CPU time of each process and thread.
      for (const [name, ms] of process.env.THREADS ? cpuByPart(cpuBefore, cpuAfter) : []) parts.set(name, [...(parts.get(name) ?? []), ms])
    }
    await page.close()
  }
  const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1]
  console.log(`first load + list of ${count} entries (fresh context per run): median ${median(times)} ms, runs ${times.join(' ')} ms`)
  for (const [name, list] of [...parts].sort((a, b) => median(a[1]) - median(b[1])))
    console.log(`${String(median(list)).padStart(6)} ms  ${name}  (${list.join(' ')})`)
  console.log(`CPU of the browser and the server meanwhile (both cores): median ${median(cpu)} ms, runs ${cpu.join(' ')} ms`)
} finally {
  await browser.close()
  await vault.remove()
}
