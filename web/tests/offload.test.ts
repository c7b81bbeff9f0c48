import { describe, expect, it } from 'vitest'
import { encrypt } from '../src/lib/cipher'
import { readAnswer } from '../src/lib/offload'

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
    let size = 0
    const value = await readAnswer(streamed(text, 999), origin, (n) => (size = n), (o) => ({ ...o, seen: true }))
    expect(value).toEqual({ success: true, message: 'success', data: data.map((o) => ({ ...o, seen: true })) })
    expect(size).toBe(Math.floor((text.length * 3) / 4) - (text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0))
  })

  it('gives an envelope without a list as it is, and refuses a broken answer', async () => {
    const refused = encrypt(origin, JSON.stringify({ success: false, message: 'AuthError', data: false }))
    expect(await readAnswer(streamed(refused, 7), origin, undefined, () => 1)).toEqual({ success: false, message: 'AuthError', data: false })
    await expect(readAnswer(streamed(refused.slice(0, -4), 7), origin)).rejects.toThrow()
    await expect(readAnswer(streamed(encrypt(origin, '{"data":[1,]}'), 7), origin)).rejects.toThrow()
  })
})
