// A thread of the page's own for the heavy part of the transport: it makes keystream ahead while answers are on
// their way, and sends the requests whose answers may be large, decrypting each while it arrives. The page gets
// the elements of a long list in batches as they are ready, and can read them meanwhile.
import { StreamDecryptor, keystreamLength, makeKeystream } from './cipher'
import { ListSplitter } from './listSplitter'

export type Ask =
  | { kind: 'prepare'; keyText: string; iv: string; length: number }
  | { kind: 'post'; id: number; keyText: string; iv: string; url: string; headers: Record<string, string>; body: string }
// Batches of the answer's list (ListSplitter), then the rest of its plaintext with the number of ciphertext bytes,
// or an error.
export type Answer =
  | { id: number; batch: Uint8Array }
  | { id: number; rest: Uint8Array; split: boolean; size: number; times: Times }
  | { id: number; error: string }
// When the request went out, its answer's head came and its last byte was read (ms since 1970).
export interface Times {
  sent: number
  head: number
  end: number
}
const now = () => performance.timeOrigin + performance.now()

const answer = (a: Answer, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(a, transfer)

// Keystream ahead: up to `target` bytes, in short slices while no answer is being read (an arriving answer makes
// what it needs itself, first); once every answer under way has announced its length, no more than the longest
// of them needs.
let preparing: { keyText: string; iv: string; target: number } | null = null
let slicing = false
let unannounced = 0
let announced = 0
let reading = 0
// A message instead of a timer: nested timers wait at least 4 ms each.
const slices = new MessageChannel()

function prepareSlice() {
  slicing = false
  const p = preparing
  if (!p || reading > 0) return
  const target = unannounced === 0 && announced > 0 ? Math.min(p.target, announced) : p.target
  const made = keystreamLength(p.keyText, p.iv)
  if (made >= target) return
  makeKeystream(p.keyText, Math.min(target, made + 32 * 1024), p.iv)
  prepare()
}
slices.port1.onmessage = prepareSlice

function prepare() {
  if (slicing) return
  slicing = true
  slices.port2.postMessage(null)
}

async function post(ask: Extract<Ask, { kind: 'post' }>) {
  ++unannounced
  let counted = true
  let read = false
  const sent = now()
  try {
    const response = await fetch(ask.url, { method: 'POST', headers: ask.headers, body: ask.body })
    const head = now()
    --unannounced
    counted = false
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
    const length = Number(response.headers.get('content-length')) || 0
    announced = Math.max(announced, Math.floor((length / 4) * 3))
    ++reading
    read = true
    const list = new ListSplitter((batch) => answer({ id: ask.id, batch }, [batch.buffer]))
    const stream = new StreamDecryptor(ask.keyText, (piece) => list.push(piece), ask.iv)
    const reader = response.body?.getReader()
    if (reader)
      for (;;) {
        const { done, value } = await reader.read()
        if (done) break
        stream.push(value)
      }
    else stream.push(new Uint8Array(await response.arrayBuffer()))
    stream.end()
    const rest = list.end()
    const times = { sent, head, end: now() }
    answer({ id: ask.id, rest, split: list.didSplit, size: stream.length, times }, [rest.buffer])
  } catch (error) {
    answer({ id: ask.id, error: error instanceof Error ? error.message : String(error) })
  } finally {
    if (counted) --unannounced
    if (read) --reading
    prepare()
  }
}

self.onmessage = (event: MessageEvent<Ask>) => {
  const ask = event.data
  if (ask.kind === 'post') {
    post(ask)
    return
  }
  preparing = ask.length > 0 ? { keyText: ask.keyText, iv: ask.iv, target: ask.length } : null
  announced = 0
  prepare()
}
