// The transport's worker seen from the page: keystream made ahead there, and the requests whose answers may be
// large sent and read there. The worker is the one the page's head script started (lib/transport.ts, Boot), and the
// answers of the first calls it already asked for are taken over from it. Without a worker everything happens on
// the page itself.
import { eachElement, type Each } from './api'
import { StreamDecryptor, decryptResponse, keptKeystream, keystreamLength, makeKeystream, payloadIv } from './cipher'
import { ListSplitter } from './listSplitter'
import { firstCalls, storePath, type Answer, type Ask, type RequestParts } from './transport'

// An answer being read: its list so far, in batches as they come, converted by `each` once that is known.
class Reading {
  private readonly list: unknown[] = []
  private converted = 0
  private each: Each | undefined
  private resolve: (value: unknown) => void = () => {}
  reject: (error: unknown) => void = () => {}
  private readonly value: Promise<unknown>

  constructor() {
    this.value = new Promise((resolve, reject) => {
      this.resolve = resolve
      this.reject = reject
    })
    // An answer nobody takes (a first call of a session that ended) fails quietly.
    this.value.catch(() => {})
  }

  private convert() {
    const each = this.each
    if (!each) return
    for (; this.converted < this.list.length; ++this.converted)
      this.list[this.converted] = each(this.list[this.converted] as Record<string, unknown>)
  }

  // Each batch is read (and converted) as it comes, so that little is left after the last one.
  batch(json: Uint8Array) {
    const batch = JSON.parse(utf8.decode(json)) as unknown[]
    for (const element of batch) this.list.push(element)
    this.convert()
  }

  end(rest: Uint8Array, split: boolean) {
    const value = JSON.parse(utf8.decode(rest)) as unknown
    if (split) (value as { data: unknown }).data = this.list
    this.resolve(value)
  }

  // The answer's value once it is complete, with `each` applied to every element of its list.
  take(each?: Each): Promise<unknown> {
    this.each = each
    this.convert()
    return this.value.then((value) => {
      this.convert()
      return value
    })
  }
}

const utf8 = new TextDecoder('utf-8', { fatal: false })
const readings = new Map<number, Reading>()
// The first calls' answers not yet taken, by request path.
const firstAnswers = new Map<string, Reading>()
let nextId = 1
let worker: Worker | null | undefined

function receive(a: Answer) {
  const r = readings.get(a.id)
  if (!r) return
  try {
    if ('batch' in a) {
      r.batch(a.batch)
      return
    }
    if ('error' in a) throw new Error(a.error)
    r.end(a.rest, a.split)
  } catch (error) {
    r.reject(error)
  }
  // Done, or failed: later batches of a failed answer are dropped.
  readings.delete(a.id)
}

function transportWorker(): Worker | null {
  if (worker !== undefined) return worker
  worker = null
  const boot = typeof window === 'undefined' ? undefined : window.zavaBoot
  let w: Worker | null = null
  try {
    w = boot?.worker() ?? null
  } catch {
    w = null
  }
  if (!w) return null
  w.onmessage = (event: MessageEvent<Answer>) => receive(event.data)
  w.onerror = () => {
    worker = null
    for (const r of readings.values()) r.reject(new Error('the transport worker failed'))
    readings.clear()
    firstAnswers.clear()
  }
  worker = w
  // What the worker answered before the page took it over.
  const first = boot?.first
  if (first) {
    for (const c of firstCalls) {
      const r = new Reading()
      readings.set(c.id, r)
      firstAnswers.set(storePath(first.nodeId, c.name, c.action), r)
    }
    for (const a of first.inbox.splice(0)) receive(a)
  }
  return w
}

// The answer of a first call the head script already made for `path`, once: null when there is none.
export function takeFirstAnswer(path: string, each?: Each): Promise<unknown> | null {
  transportWorker()
  const r = firstAnswers.get(path)
  if (!r) return null
  firstAnswers.delete(path)
  return r.take(each)
}

// Forgets the first calls' answers not yet taken: they belong to a session that has ended.
export function dropFirstAnswers() {
  firstAnswers.clear()
}

// The kept part of the keystream made ahead until the returned function is called.
export function prepareKeystream(keyText: string, iv = payloadIv): () => void {
  const w = transportWorker()
  if (w) {
    w.postMessage({ kind: 'prepare', keyText, iv, on: true } satisfies Ask)
    return () => w.postMessage({ kind: 'prepare', keyText, iv, on: false } satisfies Ask)
  }
  const length = keptKeystream(keyText, iv)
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

// Sends the request and gives the JSON value of its encrypted answer, with `each` applied to every element of its
// member "data" when that is a list: sent, decrypted and read while it arrives on the worker, or without one here.
export function fetchAnswer(request: RequestParts, keyText: string, each?: Each): Promise<unknown> {
  const w = transportWorker()
  if (!w) return fetch(request.url, request.init).then((answer) => readAnswer(answer, keyText, each))
  const id = nextId++
  const r = new Reading()
  readings.set(id, r)
  w.postMessage({ kind: 'fetch', id, request, keyText, iv: payloadIv } satisfies Ask)
  return r.take(each)
}

// The JSON value of an encrypted answer read here, decrypted and split while it arrives, with `each` applied as
// fetchAnswer() does.
export async function readAnswer(answer: Response, keyText: string, each?: Each): Promise<unknown> {
  if (!answer.ok) throw new Error(`${answer.status} ${answer.statusText}`)
  if (!answer.body) return eachElement(JSON.parse(await decryptResponse(keyText, answer)), each)
  const r = new Reading()
  const taken = r.take(each)
  const list = new ListSplitter((batch) => r.batch(batch))
  const stream = new StreamDecryptor(keyText, (piece) => list.push(piece))
  const reader = answer.body.getReader()
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    stream.push(value)
  }
  stream.end()
  r.end(list.end(), list.didSplit)
  return taken
}
