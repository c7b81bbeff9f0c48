import { afterEach, describe, expect, it, vi } from 'vitest'
import { encrypt } from '../src/lib/cipher'
import { readAnswer } from '../src/lib/offload'
import type { Answer, Boot } from '../src/lib/transport'

// Without a worker (as here) an answer is read on the page, the same way: decrypted and split while it arrives.
describe('reading an answer', () => {
  const origin = 'http://192.168.1.5:7780'
  const streamed = (text: string, size: number) =>
    new Response(
      new ReadableStream({
        start(controller) {
          for (let at = 0; at < text.length; at += size) controller.enqueue(new TextEncoder().encode(text.slice(at, at + size)))
          controller.close()
        },
      }),
    )

  it('gives the envelope with every element of its list converted', async () => {
    const data = Array.from({ length: 500 }, (_, i) => ({ id: `v${i}`, title: `条目 ${i}` }))
    const text = encrypt(origin, JSON.stringify({ success: true, message: 'success', data }))
    const value = await readAnswer(streamed(text, 999), origin, (o) => ({ ...o, seen: true }))
    expect(value).toEqual({ success: true, message: 'success', data: data.map((o) => ({ ...o, seen: true })) })
  })

  it('gives an envelope without a list as it is, and refuses a broken answer', async () => {
    const refused = encrypt(origin, JSON.stringify({ success: false, message: 'AuthError', data: false }))
    expect(await readAnswer(streamed(refused, 7), origin, () => 1)).toEqual({ success: false, message: 'AuthError', data: false })
    await expect(readAnswer(streamed(refused.slice(0, -4), 7), origin)).rejects.toThrow()
    await expect(readAnswer(streamed(encrypt(origin, '{"data":[1,]}'), 7), origin)).rejects.toThrow()
  })
})

// With the worker of the page's head script: the answers of the calls it made first are taken over, those that came
// before the page took the worker as well as those after, and each of them only once.
describe('the head script’s worker', () => {
  const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value))
  const posted: unknown[] = []
  const worker = {
    onmessage: null as ((event: { data: Answer }) => void) | null,
    onerror: null as (() => void) | null,
    postMessage: (ask: unknown) => posted.push(ask),
  }
  const send = (a: Answer) => worker.onmessage?.({ data: a })
  const inbox: Answer[] = [
    { id: -1, rest: bytes({ success: true, message: 'success', data: { lastCommitId: 'c7' } }), split: false },
    { id: -4, batch: bytes([{ id: 'a' }, { id: 'b' }]) },
  ]

  async function offload() {
    vi.resetModules()
    vi.stubGlobal('window', { zavaBoot: { worker: () => worker, first: { nodeId: 'n1', inbox } } satisfies Boot })
    return import('../src/lib/offload')
  }
  afterEach(() => vi.unstubAllGlobals())

  it('hands over each first answer once, with every element converted, and sends other calls through the worker', async () => {
    const { takeFirstAnswer, fetchAnswer } = await offload()
    const stat = takeFirstAnswer('/api/n1/category/stat')
    expect(await stat).toEqual({ success: true, message: 'success', data: { lastCommitId: 'c7' } })
    const vaults = takeFirstAnswer('/api/n1/vault/load', (o) => ({ ...o, seen: true }))
    send({ id: -4, batch: bytes([{ id: 'c' }]) })
    send({ id: -4, rest: bytes({ success: true, message: 'success', data: [] }), split: true })
    expect(await vaults).toEqual({ success: true, message: 'success', data: ['a', 'b', 'c'].map((id) => ({ id, seen: true })) })
    expect(takeFirstAnswer('/api/n1/vault/load')).toBeNull()
    expect(takeFirstAnswer('/api/other/category/load')).toBeNull()

    const request = { url: 'http://h/api/n1/vault/put', init: { method: 'POST' as const, headers: {}, body: 'x' } }
    const later = fetchAnswer(request, 'http://h')
    const ask = posted.at(-1) as { kind: string; id: number; request: unknown }
    expect(ask.kind).toBe('fetch')
    expect(ask.id).toBeGreaterThan(0)
    expect(ask.request).toEqual(request)
    send({ id: ask.id, rest: bytes({ success: true, message: 'success', data: true }), split: false })
    expect(await later).toEqual({ success: true, message: 'success', data: true })
  })

  it('fails a first answer that failed, and forgets those of a session that ended', async () => {
    const { takeFirstAnswer, dropFirstAnswers } = await offload()
    const settings = takeFirstAnswer('/api/n1/setting/load')
    send({ id: -3, error: '502 Bad Gateway' })
    await expect(settings).rejects.toThrow('502 Bad Gateway')
    dropFirstAnswers()
    expect(takeFirstAnswer('/api/n1/category/load')).toBeNull()
  })
})
