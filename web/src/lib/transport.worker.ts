// A thread of the page's own for the heavy part of the transport: it makes keystream ahead while answers are on
// their way, and reads the bodies of answers that may be large (handed over by the page piece by piece as they
// arrive), decrypting each while it arrives. The page gets the elements of a long list in batches as they are
// ready, and can read them meanwhile.
import { StreamDecryptor, keystreamLength, makeKeystream } from './cipher'
import { ListSplitter } from './listSplitter'

export type Ask =
  | { kind: 'prepare'; keyText: string; iv: string; length: number }
  | { kind: 'read'; id: number; keyText: string; iv: string }
  | { kind: 'piece'; id: number; bytes: Uint8Array }
  | { kind: 'end'; id: number }
// Batches of the answer's list (ListSplitter), then the rest of its plaintext with the number of ciphertext bytes,
// or an error.
export type Answer =
  | { id: number; batch: Uint8Array }
  | { id: number; rest: Uint8Array; split: boolean; size: number }
  | { id: number; error: string }

const answer = (a: Answer, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(a, transfer)

// Keystream ahead: up to `target` bytes, in short slices while no answer is being read (an arriving answer makes
// what it needs itself, first).
let preparing: { keyText: string; iv: string; target: number } | null = null
let slicing = false
let reading = 0
// A message instead of a timer: nested timers wait at least 4 ms each.
const slices = new MessageChannel()

function prepareSlice() {
  slicing = false
  const p = preparing
  if (!p || reading > 0) return
  const made = keystreamLength(p.keyText, p.iv)
  if (made >= p.target) return
  makeKeystream(p.keyText, Math.min(p.target, made + 32 * 1024), p.iv)
  prepare()
}
slices.port1.onmessage = prepareSlice

function prepare() {
  if (slicing) return
  slicing = true
  slices.port2.postMessage(null)
}

// The answers being read, by id.
const readings = new Map<number, { stream: StreamDecryptor; list: ListSplitter }>()

function read(ask: Exclude<Ask, { kind: 'prepare' }>) {
  const id = ask.id
  try {
    if (ask.kind === 'read') {
      ++reading
      const list = new ListSplitter((batch) => answer({ id, batch }, [batch.buffer]))
      readings.set(id, { stream: new StreamDecryptor(ask.keyText, (piece) => list.push(piece), ask.iv), list })
      return
    }
    const r = readings.get(id)
    if (!r) return
    if (ask.kind === 'piece') {
      r.stream.push(ask.bytes)
      return
    }
    readings.delete(id)
    --reading
    r.stream.end()
    const rest = r.list.end()
    answer({ id, rest, split: r.list.didSplit, size: r.stream.length }, [rest.buffer])
    prepare()
  } catch (error) {
    // Once failed, the rest of the answer is not read.
    if (readings.delete(id)) --reading
    answer({ id, error: error instanceof Error ? error.message : String(error) })
    prepare()
  }
}

self.onmessage = (event: MessageEvent<Ask>) => {
  const ask = event.data
  if (ask.kind !== 'prepare') {
    read(ask)
    return
  }
  preparing = ask.length > 0 ? { keyText: ask.keyText, iv: ask.iv, target: ask.length } : null
  prepare()
}
