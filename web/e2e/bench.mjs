// First load of the browser client plus the listing of a vault of 10,000 entries, in Chromium on loopback
// against the real `zava --serve`: from the navigation's start until the first frame that shows the list's cards,
// on the page's own clock, each run in a fresh browser context (empty cache and storage) with the tab's auth code
// in its session. Usage: node e2e/bench.mjs ZAVA_BINARY [ENTRIES] [RUNS]
import { Chromium } from './cdp.mjs'
import { benchVault, browserPath, firstCardProbe, sleep, startedCpu } from './harness.mjs'

const { vault, count, runs } = await benchVault(process.argv)
const browser = await Chromium.launch(browserPath)
try {
  const times = []
  const cpu = []
  // One run first that counts for nothing: the server's first answer reads the database cold.
  for (let run = -1; run < runs; ++run) {
    const page = await browser.newPage(firstCardProbe)
    const cpuBefore = startedCpu().total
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
    if (run >= 0) cpu.push(startedCpu().total - cpuBefore)
    await page.close()
  }
  const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1]
  console.log(`first load + list of ${count} entries (fresh context per run): median ${median(times)} ms, runs ${times.join(' ')} ms`)
  console.log(`CPU of the browser and the server meanwhile (both cores): median ${median(cpu)} ms, runs ${cpu.join(' ')} ms`)
} finally {
  await browser.close()
  await vault.remove()
}
