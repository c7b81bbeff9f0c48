// The transport's worker seen from the page: the answers that may be large are read there (the page sends the
// request and hands the body over). The worker is the one the page's head script started (lib/transport.ts, Boot),
// and it has asked for the long answers of the head script's first calls itself. Without a worker, or where a body
// cannot be handed over, everything happens on the page itself.
import { eachElement, type Each } from './api'
import { StreamDecryptor, decryptResponse, payloadIv } from './cipher'
import { ListSplitter } from './listSplitter'
import type { Answer, Ask, RequestParts } from './transport'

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
let nextId = 1
let worker: Worker | null | undefined
// What the worker says about the head script's readings (ids below 0) before the application takes them.
const untaken = new Map<number, Answer[]>()
let firstDropped = false

function receive(a: Answer) {
  // Only the head script waits for that.
  if ('sent' in a) return
  const r = readings.get(a.id)
  if (!r) {
    if (a.id < 0 && !firstDropped) untaken.set(a.id, [...(untaken.get(a.id) ?? []), a])
    return
  }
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
    untaken.clear()
  }
  worker = w
  // What it said before.
  for (const a of boot?.said.splice(0) ?? []) receive(a)
  return w
}

// The answer of a first call the head script made for `path`, once: null when there is none. A `large` one not
// handed to the worker yet is read there too.
export function takeFirstAnswer(path: string, keyText: string, large: boolean, each?: Each): Promise<unknown> | null {
  const answers = typeof window === 'undefined' ? undefined : window.zavaBoot?.first?.answers
  const answer = answers?.get(path)
  if (!answer) return null
  answers?.delete(path)
  return answer.then((a) =>
    typeof a === 'number'
      ? takeReading(a, each)
      : large
        ? readElsewhere(a, keyText, each)
        : readAnswer(a, keyText, each),
  )
}

// A reading the head script handed to the worker.
function takeReading(id: number, each?: Each): Promise<unknown> {
  if (!transportWorker()) return Promise.reject(new Error('the transport worker failed'))
  const r = new Reading()
  readings.set(id, r)
  const said = untaken.get(id) ?? []
  untaken.delete(id)
  for (const a of said) receive(a)
  return r.take(each)
}

// Reads the answer on the worker, or here.
function readElsewhere(response: Response, keyText: string, each?: Each): Promise<unknown> {
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
  const w = transportWorker()
  if (!w || !response.body) return readAnswer(response, keyText, each)
  const id = nextId++
  const r = new Reading()
  readings.set(id, r)
  try {
    w.postMessage({ kind: 'read', id, body: response.body, keyText, iv: payloadIv } satisfies Ask, [response.body])
  } catch {
    // A browser that cannot hand a stream over: read here.
    readings.delete(id)
    return readAnswer(response, keyText, each)
  }
  return r.take(each)
}

// Forgets the first calls' answers not yet taken: they belong to a session that has ended.
export function dropFirstAnswers() {
  if (typeof window !== 'undefined') window.zavaBoot?.first?.answers.clear()
  firstDropped = true
  untaken.clear()
}

// Sends the request and gives the JSON value of its encrypted answer, with `each` applied to every element of its
// member "data" when that is a list: decrypted and read while it arrives, on the worker or here.
export async function fetchAnswer(request: RequestParts, keyText: string, each?: Each): Promise<unknown> {
  return readElsewhere(await fetch(request.url, request.init), keyText, each)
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
