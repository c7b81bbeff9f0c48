// The transport's worker thread seen from the page: keystream made ahead there, and the bodies of answers that may
// be large read there. Without workers, or where a body cannot be handed over, both happen on the page itself.
import { eachElement, type Each } from './api'
import { StreamDecryptor, decryptResponse, keystreamLength, makeKeystream, payloadIv } from './cipher'
import { ListSplitter } from './listSplitter'
import type { Answer, Ask } from './transport.worker'
import TransportWorker from './transport.worker?worker&inline'

// An answer being read: its list so far, in batches as they come.
class Reading {
  private readonly list: unknown[] = []

  constructor(
    readonly each: Each | undefined,
    readonly resolve: (value: unknown) => void,
    readonly reject: (error: unknown) => void,
  ) {}

  // Each batch is read (and converted) as it comes, so that little is left after the last one.
  batch(json: Uint8Array) {
    const batch = JSON.parse(utf8.decode(json)) as Record<string, unknown>[]
    for (const element of batch) this.list.push(this.each ? this.each(element) : element)
  }

  end(rest: Uint8Array, split: boolean) {
    const value = JSON.parse(utf8.decode(rest)) as unknown
    if (split) (value as { data: unknown }).data = this.list
    this.resolve(value)
  }
}

const utf8 = new TextDecoder('utf-8', { fatal: false })
const readings = new Map<number, Reading>()
const onSizes = new Map<number, (bytes: number) => void>()
let nextId = 1
let worker: Worker | null | undefined

function transportWorker(): Worker | null {
  if (worker !== undefined) return worker
  worker = null
  if (typeof Worker !== 'function') return null
  try {
    const w = new TransportWorker()
    w.onmessage = (event: MessageEvent<Answer>) => {
      const a = event.data
      const r = readings.get(a.id)
      if (!r) return
      try {
        if ('batch' in a) {
          r.batch(a.batch)
          return
        }
        if ('error' in a) throw new Error(a.error)
        onSizes.get(a.id)?.(a.size)
        r.end(a.rest, a.split)
      } catch (error) {
        r.reject(error)
      }
      // Done, or failed: later batches of a failed answer are dropped.
      readings.delete(a.id)
      onSizes.delete(a.id)
    }
    w.onerror = () => {
      worker = null
      for (const r of readings.values()) r.reject(new Error('the transport worker failed'))
      readings.clear()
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

// The JSON value of an encrypted answer, with `each` applied to every element of its member "data" when that is a
// list: decrypted and read while it arrives, on the worker (the page hands each piece of the body on as it comes)
// or, without one, here.
export function readAnswer(
  answer: Response,
  keyText: string,
  onSize?: (bytes: number) => void,
  each?: Each,
): Promise<unknown> {
  const w = transportWorker()
  return new Promise((resolve, reject) => {
    const r = new Reading(each, resolve, reject)
    if (!w || !answer.body) {
      readHere(answer, keyText, r, onSize).catch(reject)
      return
    }
    const id = nextId++
    readings.set(id, r)
    if (onSize) onSizes.set(id, onSize)
    w.postMessage({ kind: 'read', id, keyText, iv: payloadIv } satisfies Ask)
    handOn(w, id, answer.body.getReader()).catch((error) => {
      if (readings.delete(id)) r.reject(error)
    })
  })
}

async function handOn(w: Worker, id: number, reader: ReadableStreamDefaultReader<Uint8Array>) {
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    // Handed over without a copy when the piece has its buffer to itself.
    const whole = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength
    const bytes = whole ? value : value.slice()
    w.postMessage({ kind: 'piece', id, bytes } satisfies Ask, [bytes.buffer])
  }
  w.postMessage({ kind: 'end', id } satisfies Ask)
}

async function readHere(answer: Response, keyText: string, r: Reading, onSize?: (bytes: number) => void) {
  if (!answer.body) {
    r.resolve(eachElement(JSON.parse(await decryptResponse(keyText, answer, onSize)), r.each))
    return
  }
  const list = new ListSplitter((batch) => r.batch(batch))
  const stream = new StreamDecryptor(keyText, (piece) => list.push(piece))
  const reader = answer.body.getReader()
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    stream.push(value)
  }
  stream.end()
  onSize?.(stream.length)
  r.end(list.end(), list.didSplit)
}

