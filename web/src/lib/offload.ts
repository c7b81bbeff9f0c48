// The transport's worker thread seen from the page: keystream made ahead there, and requests whose answers may be
// large sent from there. Without workers (or when the worker fails) both happen on the page itself.
import { eachElement, type Each } from './api'
import { decryptResponse, keystreamLength, makeKeystream, payloadIv } from './cipher'
import type { Answer, Ask } from './transport.worker'
import TransportWorker from './transport.worker?worker&inline'

let worker: Worker | null | undefined
interface Waiting {
  url: string
  each?: Each
  list: unknown[]
  resolve: (value: unknown) => void
  reject: (error: unknown) => void
  onSize?: (bytes: number) => void
}
const waiting = new Map<number, Waiting>()
let nextId = 1
const utf8 = new TextDecoder('utf-8', { fatal: false })

function transportWorker(): Worker | null {
  if (worker !== undefined) return worker
  worker = null
  if (typeof Worker !== 'function') return null
  try {
    const w = new TransportWorker()
    // Each batch of the list is read (and converted) as it comes, so that little is left after the last one.
    w.onmessage = (event: MessageEvent<Answer>) => {
      const a = event.data
      const w = waiting.get(a.id)
      if (!w) return
      try {
        if ('batch' in a) {
          const batch = JSON.parse(utf8.decode(a.batch)) as Record<string, unknown>[]
          for (const element of batch) w.list.push(w.each ? w.each(element) : element)
          return
        }
        waiting.delete(a.id)
        if ('error' in a) throw new Error(a.error)
        // The request's times on the page's own timeline, for measuring.
        const mark = (what: string, at: number) =>
          performance.mark(`zava:${what} ${w.url}`, { startTime: at - performance.timeOrigin })
        mark('sent', a.times.sent)
        mark('head', a.times.head)
        mark('end', a.times.end)
        w.onSize?.(a.size)
        const value = JSON.parse(utf8.decode(a.rest)) as unknown
        if (a.split) (value as { data: unknown }).data = w.list
        w.resolve(value)
      } catch (error) {
        waiting.delete(a.id)
        w.reject(error)
      }
    }
    w.onerror = () => {
      worker = null
      for (const w of waiting.values()) w.reject(new Error('the transport worker failed'))
      waiting.clear()
    }
    worker = w
  } catch {
    worker = null
  }
  return worker ?? null
}

// Keystream made ahead up to `length` bytes until the returned function is called.
export function prepareKeystream(keyText: string, length: number, iv = payloadIv): () => void {
  const w = transportWorker()
  if (w) {
    w.postMessage({ kind: 'prepare', keyText, iv, length } satisfies Ask)
    return () => w.postMessage({ kind: 'prepare', keyText, iv, length: 0 } satisfies Ask)
  }
  // Here, in slices of about 8 ms between the page's own tasks.
  let stopped = false
  const slice = () => {
    const until = performance.now() + 8
    while (!stopped && keystreamLength(keyText, iv) < length && performance.now() < until)
      makeKeystream(keyText, Math.min(length, keystreamLength(keyText, iv) + 64 * 1024), iv)
    if (!stopped && keystreamLength(keyText, iv) < length) setTimeout(slice, 0)
  }
  setTimeout(slice, 0)
  return () => (stopped = true)
}

// A POST whose answer is an encrypted JSON text: its value, with `each` applied to every element of its member
// "data" when that is a list.
export async function postForJson(
  url: string,
  headers: Record<string, string>,
  body: string,
  keyText: string,
  onSize?: (bytes: number) => void,
  each?: Each,
  fetchImpl: typeof fetch = (...args) => fetch(...args),
): Promise<unknown> {
  const w = transportWorker()
  if (w)
    return new Promise((resolve, reject) => {
      const id = nextId++
      waiting.set(id, { url, each, list: [], resolve, reject, onSize })
      w.postMessage({ kind: 'post', id, keyText, iv: payloadIv, url, headers, body } satisfies Ask)
    })
  const answer = await fetchImpl(url, { method: 'POST', headers, body })
  if (!answer.ok) throw new Error(`${answer.status} ${answer.statusText}`)
  return eachElement(JSON.parse(await decryptResponse(keyText, answer, onSize)), each)
}
