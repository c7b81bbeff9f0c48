// First load of the browser client plus the listing of a vault of 10,000 entries, in Chromium on loopback
// against the real `zava --serve`: from the navigation's start until the first frame that shows the list's cards,
// on the page's own clock, each run in a fresh browser context (empty cache and storage) with the tab's auth code
// in its session. Usage: node e2e/bench.mjs ZAVA_BINARY[,ZAVA_BINARY...] [ENTRIES] [RUNS]
// Several binaries (each with its own server and the same vault) are measured in turn, run by run, in the same
// browser: the machine's drift then touches all of them alike, and each run's differences are reported too.
// E2E_HTTPS=1: the servers speak https with their own certificates, which the browser is told to accept (as a
// user who compared the fingerprint would); the page is then a secure context and uses WebCrypto.
import { Chromium } from './cdp.mjs'
import {
  benchVaults,
  browserPath,
  cpuByPart,
  firstCardProbe,
  selfTimes,
  sleep,
  startedCpu,
  traceCategories,
} from './harness.mjs'

const { vaults, count, runs } = await benchVaults(process.argv)
const secure = vaults.filter((v) => v.secure)
const browser = await Chromium.launch(
  browserPath,
  secure.length ? [`--ignore-certificate-errors-spki-list=${secure.map((v) => v.spkiHash()).join(',')}`] : [],
)
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1]

// One first load of `vault`'s page: the time to the first drawn frame of cards, and the CPU used meanwhile.
async function load(vault, run, measured) {
  const page = await browser.newPage(firstCardProbe, 'zh-CN', process.env.PROFILE === 'worker')
  // With TRACE=file: a trace of the last run, for e2e/trace-summary.mjs (TRACE_MORE adds categories).
  const tracing =
    process.env.TRACE && run === runs - 1 && vault === vaults[0]
      ? await browser.startTracing(traceCategories, process.env.TRACE)
      : null
  // With PROFILE=1: where the page's main thread spends its time, by function (self time, summed over the runs);
  // with PROFILE=worker, its workers (each held at its start until its profiler runs).
  if (process.env.PROFILE && process.env.PROFILE !== 'worker' && measured) {
    await page.send('Profiler.enable')
    await page.send('Profiler.setSamplingInterval', { interval: 100 })
    await page.send('Profiler.start')
  }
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
  const cpuAfter = startedCpu(Boolean(process.env.THREADS))
  if (tracing) await tracing()
  if (t.first !== '条目 9500' && count === 10000) throw new Error(`first card: ${t.first}`)
  const result = {
    time: Math.round(t.painted),
    cpu: cpuAfter.total - cpuBefore.total,
    parts: cpuByPart(cpuBefore, cpuAfter),
    self: [],
  }
  if (process.env.PROFILE && measured) {
    const profiles =
      process.env.PROFILE === 'worker' ? await page.workerProfiles() : [(await page.send('Profiler.stop')).profile]
    for (const profile of profiles) result.self.push(...selfTimes(profile))
  }
  // With TIMELINE=1: the page's marks and requests, the worker's requests on the page's clock.
  if (process.env.TIMELINE && measured) {
    const entries = `[performance.timeOrigin, [...performance.getEntriesByType('resource'), ...performance.getEntriesByType('mark')]
      .map((e) => [e.name.replace(/^https?:\\/\\/[^/]+/, '').replace(/\\/api\\/[^/]+\\//, '/api/'), e.startTime, e.responseEnd ?? null])]`
    const [origin, own] = await page.evaluate(entries)
    const rows = own.map(([name, at, end]) => [at, end === null ? name : `${name} (ends ${Math.round(end)})`])
    for (const [workerOrigin, list] of await page.inWorkers(entries))
      for (const [name, at, end] of list)
        rows.push([at + workerOrigin - origin, `worker ${name} (ends ${Math.round(end + workerOrigin - origin)})`])
    rows.push([t.painted, 'drawn'])
    console.log(
      `-- run ${run}${vaults.length > 1 ? ` (${vault.zava})` : ''}: ` +
        rows
          .sort((a, b) => a[0] - b[0])
          .map(([at, what]) => `${Math.round(at)} ${what}`)
          .join(' | '),
    )
  }
  await page.close()
  return result
}

try {
  const results = vaults.map(() => [])
  // One run first that counts for nothing: the server's first answer reads the database cold.
  for (let run = -1; run < runs; ++run)
    for (const [i, vault] of vaults.entries()) {
      const r = await load(vault, run, run >= 0)
      if (run >= 0) results[i].push(r)
    }
  for (const [i, vault] of vaults.entries()) {
    const list = results[i]
    if (vaults.length > 1) console.log(`== ${vault.zava}`)
    const parts = new Map()
    const self = new Map()
    for (const r of list) {
      for (const [name, ms] of process.env.THREADS ? r.parts : []) parts.set(name, [...(parts.get(name) ?? []), ms])
      for (const [name, ms] of r.self) self.set(name, (self.get(name) ?? 0) + ms)
    }
    for (const [name, ms] of [...parts].sort((a, b) => median(a[1]) - median(b[1])))
      console.log(`${String(Math.round(median(ms))).padStart(6)} ms  ${name}  (${ms.map(Math.round).join(' ')})`)
    for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 40))
      console.log(`${(ms / runs).toFixed(1).padStart(7)} ms  ${name}`)
    const times = list.map((r) => r.time)
    console.log(
      `first load + list of ${count} entries (fresh context per run): median ${median(times)} ms, runs ${times.join(' ')} ms`,
    )
    const cpu = list.map((r) => r.cpu)
    console.log(
      `CPU of the browser and the server meanwhile (both cores): median ${median(cpu)} ms, runs ${cpu.join(' ')} ms`,
    )
    if (i > 0) {
      const diff = list.map((r, run) => r.time - results[0][run].time)
      console.log(
        `against the first, run by run: median ${median(diff) > 0 ? '+' : ''}${median(diff)} ms, runs ${diff.join(' ')} ms`,
      )
    }
  }
} finally {
  await browser.close()
  for (const vault of vaults) await vault.remove()
}
