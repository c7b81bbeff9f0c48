// A thread of the page's own for the heavy part of the transport: it reads the bodies of answers that may be large
// (handed over by the page as streams, or asked for here), decrypting them as they arrive. The page gets the
// elements of a long list in batches as they are ready, and can read them meanwhile.
import { StreamDecryptor, prepareKeystream } from './cipher'
import { ListSplitter } from './listSplitter'
import type { Answer, Ask, RequestParts } from './transport'

const answer = (a: Answer, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(a, transfer)

// Reads an answer's body (or first sends the request) and hands it on.
async function read(id: number, from: ReadableStream<Uint8Array> | RequestParts, keyText: string, iv: string) {
  try {
    // Over https the browser's AES makes the keystream while the answer is on its way; as far as the whole answer
    // when its length is told.
    const keystreamFor = (length: number) => prepareKeystream(keyText, length, iv).catch(() => false)
    let ready = keystreamFor(1 << 20)
    let body = from
    if (!(body instanceof ReadableStream)) {
      const request = fetch(body.url, body.init)
      answer({ id, sent: true })
      const response = await request
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
      if (!response.body) throw new Error('the answer has no body')
      const told = Number(response.headers.get('content-length'))
      if (told > 0) ready = ready.then(() => keystreamFor(Math.ceil(told / 4) * 3))
      body = response.body
    }
    await ready
    const reader = body.getReader()
    const list = new ListSplitter((batch) => answer({ id, batch }, [batch.buffer]))
    const stream = new StreamDecryptor(keyText, (piece) => list.push(piece), iv)
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      stream.push(value)
    }
    stream.end()
    const rest = list.end()
    answer({ id, rest, split: list.didSplit }, [rest.buffer])
  } catch (error) {
    answer({ id, error: error instanceof Error ? error.message : String(error) })
  }
}

self.onmessage = (event: MessageEvent<Ask>) => {
  const ask = event.data
  void read(ask.id, ask.kind === 'read' ? ask.body : ask.request, ask.keyText, ask.iv)
}
