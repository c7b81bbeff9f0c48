// Summarises a Chromium trace written by stages.mjs (TRACE=file): the renderer main thread's work in time order,
// relative to navigation start. Usage: node e2e/trace-summary.mjs FILE [MIN_MS]
import { readFileSync } from 'node:fs'
const trace = JSON.parse(readFileSync(process.argv[2], 'utf8'))
const min = Number(process.argv[3] ?? 2)
const events = trace.traceEvents ?? trace
const threads = new Map()
for (const e of events) if (e.name === 'thread_name') threads.set(`${e.pid}:${e.tid}`, e.args.name)
const nav =
  events.find((e) => e.name === 'navigationStart' || e.name === 'NavigationTiming') ??
  events.find((e) => e.name === 'ResourceSendRequest')
const t0 = nav.ts
const main = [...threads].filter(([, n]) => n === 'CrRendererMain' || n.startsWith('DedicatedWorker')).map(([k]) => k)
for (const key of main) {
  console.log(`== ${threads.get(key)} ${key}`)
  const evs = events
    .filter((e) => `${e.pid}:${e.tid}` === key && e.ph === 'X' && e.dur / 1000 >= min)
    .sort((a, b) => a.ts - b.ts)
  for (const e of evs) {
    const a = e.args?.data ?? e.args?.beginData ?? {}
    const what = a.url
      ? a.url.replace(/.*\//, '').slice(0, 40) + (a.lineNumber ? `:${a.lineNumber}` : '')
      : (a.functionName ?? a.type ?? '')
    console.log(
      `${((e.ts - t0) / 1000).toFixed(1).padStart(8)} +${(e.dur / 1000).toFixed(1).padStart(6)} ${e.tdur ? `cpu ${(e.tdur / 1000).toFixed(1).padStart(6)}` : '          '} ${e.name} ${what}`,
    )
  }
}
