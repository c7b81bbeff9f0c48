import { createCipheriv } from 'node:crypto'
import { readFileSync } from 'node:fs'
import { describe, expect, it, vi } from 'vitest'
import { authCodeOf, decrypt, encrypt, keyFor } from '../src/lib/cipher'

// The vectors the C++ tests use, so that both sides agree byte for byte.
interface Vector {
  name: string
  keyText: string
  ciphertext: string
}
interface Pair extends Vector {
  plaintext: string
}
const vectors: {
  iv: string
  encrypt: (Pair & { key: string })[]
  decryptLenient: Pair[]
  decryptFails: Vector[]
} = JSON.parse(readFileSync(new URL('../../tests/support/cipher-vectors.json', import.meta.url), 'utf8'))

describe('payload cipher', () => {
  it('builds with the IV of the vectors', () => {
    expect(__ZAVA_PAYLOAD_IV__).toBe(vectors.iv)
  })

  it.each(vectors.encrypt.map((v) => [v.name, v] as const))('encrypts: %s', (_name, v) => {
    expect(new TextDecoder().decode(keyFor(v.keyText))).toBe(v.key)
    expect(encrypt(v.keyText, v.plaintext, vectors.iv)).toBe(v.ciphertext)
    expect(decrypt(v.keyText, v.ciphertext, vectors.iv)).toBe(v.plaintext)
  })

  it.each(vectors.decryptLenient.map((v) => [v.name, v] as const))('decodes leniently: %s', (_n, v) => {
    expect(decrypt(v.keyText, v.ciphertext, vectors.iv)).toBe(v.plaintext)
  })

  it.each(vectors.decryptFails.map((v) => [v.name, v] as const))('refuses: %s', (_n, v) => {
    expect(() => decrypt(v.keyText, v.ciphertext, vectors.iv)).toThrow()
  })

  it('refuses a key text that is not 16, 24 or 32 bytes', () => {
    expect(() => encrypt('http://密码.example:7780', 'null')).toThrow(/AES needs/)
  })

  it('gives the same ciphertext twice and sizes it to the next block', () => {
    expect(encrypt('http://h:1', 'x'.repeat(16))).toHaveLength(44)
    expect(encrypt('http://h:1', 'abc')).toBe(encrypt('http://h:1', 'abc'))
  })

  it('makes the auth code as lowercase hex MD5', () => {
    expect(authCodeOf('')).toBe('d41d8cd98f00b204e9800998ecf8427e')
    expect(authCodeOf('123456')).toBe('e10adc3949ba59abbe56e057f20f883e')
    expect(authCodeOf('青梧')).toMatch(/^[0-9a-f]{32}$/)
  })
})

// Over https the browser's AES makes the keystream: the same vectors must hold with it, and without WebCrypto (a
// page over plain http) the cipher must stay on its own AES.
describe('payload cipher with WebCrypto', () => {
  const fresh = async () => {
    vi.resetModules()
    return import('../src/lib/cipher')
  }
  const keyTexts = [...new Set(vectors.encrypt.map((v) => v.keyText))]

  it('passes the shared vectors with a keystream made by WebCrypto', async () => {
    const c = await fresh()
    for (const keyText of keyTexts)
      expect(await c.prepareKeystream(keyText, 1 << 16, vectors.iv, globalThis.crypto.subtle)).toBe(true)
    for (const v of vectors.encrypt) {
      expect(c.encrypt(v.keyText, v.plaintext, vectors.iv)).toBe(v.ciphertext)
      expect(c.decrypt(v.keyText, v.ciphertext, vectors.iv)).toBe(v.plaintext)
    }
    for (const v of vectors.decryptFails) expect(() => c.decrypt(v.keyText, v.ciphertext, vectors.iv)).toThrow()
  })

  it('uses the keystream WebCrypto made, also beyond the part it keeps of its own', async () => {
    const c = await fresh()
    // A browser whose AES gives zero bytes: the messages then leave as their padded plaintext, so what WebCrypto made
    // is what the cipher used.
    const zeros = {
      importKey: globalThis.crypto.subtle.importKey.bind(globalThis.crypto.subtle),
      encrypt: async (_a: unknown, _k: unknown, data: Uint8Array) => new Uint8Array(data.length).buffer,
    } as unknown as SubtleCrypto
    const size = (1 << 20) + 4096
    expect(await c.prepareKeystream('https://h:1', size, vectors.iv, zeros)).toBe(true)
    const plain = 'x'.repeat(size - 1)
    expect(new TextDecoder().decode(c.fromBase64(c.encrypt('https://h:1', plain, vectors.iv)))).toBe(plain + '\x01')
    // With the real one, a long message agrees with OpenSSL across that length.
    const r = await fresh()
    expect(await r.prepareKeystream('https://h:1', size, vectors.iv, globalThis.crypto.subtle)).toBe(true)
    const data = Uint8Array.from({ length: size - 16 }, (_, i) => (i * 131) & 255)
    const expected = createCipheriv(
      'aes-256-ctr',
      r.keyFor('https://h:1'),
      new TextEncoder().encode(vectors.iv),
    ).update(Buffer.concat([data, Buffer.alloc(16, 16)]))
    expect(r.encryptBytes('https://h:1', data, vectors.iv)).toEqual(new Uint8Array(expected))
    // Read as the transport's worker reads an answer, in pieces.
    const text = new TextEncoder().encode(r.toBase64(new Uint8Array(expected)))
    const pieces: Uint8Array[] = []
    const stream = new r.StreamDecryptor('https://h:1', (piece) => pieces.push(piece.slice()), vectors.iv)
    for (let at = 0; at < text.length; at += 100003) stream.push(text.subarray(at, at + 100003))
    stream.end()
    expect(Buffer.concat(pieces).equals(Buffer.from(data))).toBe(true)
  })

  it('stays on its own AES where the page is not a secure context', async () => {
    const c = await fresh()
    expect(c.webCrypto()).toBeNull() // Node has crypto.subtle but no isSecureContext
    expect(await c.prepareKeystream(keyTexts[0], 1 << 16, vectors.iv)).toBe(false)
    for (const v of vectors.encrypt) expect(c.encrypt(v.keyText, v.plaintext, vectors.iv)).toBe(v.ciphertext)
  })
})

describe('Base64', () => {
  it('reads what btoa writes, for every padding length', async () => {
    const { fromBase64, toBase64 } = await import('../src/lib/cipher')
    for (const length of [0, 1, 2, 3, 4, 5, 100]) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 37) & 255)
      expect(Array.from(fromBase64(toBase64(bytes)))).toEqual(Array.from(bytes))
    }
    for (const bad of ['ab=c', '====', 'ab c', 'abc\u00e9', 'a===']) expect(() => fromBase64(bad)).toThrow()
  })
})

describe('AES-CTR keystream', () => {
  // Node's own AES (OpenSSL) as the reference, for every key size, a counter that carries across words, and
  // messages that grow the kept keystream after a shorter one.
  it.each([
    ['16-byte key', 16, '0123456789abcdef'],
    ['24-byte key', 24, 'tqzmvkrwhnjyxpsb'],
    ['32-byte key', 32, 'tqzmvkrwhnjyxpsb'],
  ])('matches OpenSSL with a %s', async (_name, size, ivText) => {
    const { createCipheriv } = await import('node:crypto')
    const { Keystream } = await import('../src/lib/keystream')
    const key = Uint8Array.from({ length: size }, (_, i) => (i * 29 + 7) & 255)
    // The counter carries across words, and a long run of blocks crosses the 64 KB made at a time beyond the kept
    // part.
    const ivs = [
      new TextEncoder().encode(ivText),
      new Uint8Array(16).fill(255).fill(1, 0, 4),
      new Uint8Array(16).fill(255, 8),
    ]
    // Kept whole, or kept only for its first 1000 bytes (the blocks beyond are made for each message).
    for (const [iv, keep] of ivs.flatMap((iv) => [1 << 20, 1000].map((keep) => [iv, keep] as const))) {
      const k = new Keystream(key, iv, keep)
      for (const length of [5, 16, 33, 4096, 70001, 100, 200003]) {
        const data = Uint8Array.from({ length }, (_, i) => (i * 131) & 255)
        const expected = createCipheriv(`aes-${size * 8}-ctr`, key, iv).update(data)
        expect(Buffer.from(k.apply(new Uint8Array(data))).equals(expected)).toBe(true)
        // In two parts, the second from an offset within a block.
        const parts = new Uint8Array(data)
        const cut = Math.floor(length / 8) * 4
        k.apply(parts.subarray(0, cut))
        k.apply(parts.subarray(cut), cut)
        expect(Buffer.from(parts).equals(expected)).toBe(true)
      }
    }
  })
})

describe('decrypting an answer', () => {
  const streamed = async (keyText: string, text: string, sizes: number[]) => {
    const { PlaintextPieces, StreamDecryptor } = await import('../src/lib/cipher')
    const plain = new PlaintextPieces()
    const s = new StreamDecryptor(keyText, (piece) => plain.push(piece.slice()), vectors.iv)
    const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0) & 255)
    for (let at = 0, i = 0; at < bytes.length; at += sizes[i++ % sizes.length])
      s.push(bytes.subarray(at, at + sizes[i % sizes.length]))
    s.end()
    return plain.end()
  }

  // Pieces of one byte, of odd sizes, and whole: the same plaintext as decrypt() gives at once, or the same refusal.
  it.each([[[1]], [[7, 5, 33]], [[1 << 20]]])('agrees with decrypt() for pieces of %j', async (sizes) => {
    const long = JSON.stringify({ data: Array.from({ length: 300 }, (_, i) => `条目 ${i} ✓`) })
    const cases = [
      ...vectors.encrypt,
      ...vectors.decryptLenient,
      { keyText: 'http://h:1', ciphertext: encrypt('http://h:1', long, vectors.iv), plaintext: long },
    ]
    for (const v of cases)
      expect(await streamed(v.keyText, v.ciphertext, sizes)).toBe(decrypt(v.keyText, v.ciphertext, vectors.iv))
    for (const v of vectors.decryptFails) await expect(streamed(v.keyText, v.ciphertext, sizes)).rejects.toThrow()
    // Padding in the middle, and text after it; a character outside Latin-1's ASCII part.
    const c = encrypt('http://h:1', 'abcd', vectors.iv)
    await expect(streamed('http://h:1', c.slice(0, -1) + '=' + c, sizes)).rejects.toThrow()
    await expect(streamed('http://h:1', c.slice(0, -2) + '\u00e9=', sizes)).rejects.toThrow()
  })

  // A long answer's keystream is made as it is read (after what shorter messages made of it already), XORed in
  // whole blocks that may start before a piece's bytes or end after them: the text against OpenSSL.
  it.each([[[65536 + 7]], [[1000, 333]], [[3 << 20]]])(
    'decrypts a long answer as OpenSSL does, in pieces of %j',
    async (sizes) => {
      const keyText = `http://h:${4 + sizes[0]}`
      const plain = JSON.stringify({
        data: Array.from({ length: 80000 }, (_, i) => `条目 ${i} ✓ ${'x'.repeat(i % 7)}`),
      })
      const bytes = new TextEncoder().encode(plain)
      expect(bytes.length).toBeGreaterThan(1.5 * (1 << 20))
      const pad = 16 - (bytes.length % 16)
      const padded = Buffer.concat([bytes, Buffer.alloc(pad, pad)])
      const cipher = createCipheriv('aes-256-ctr', keyFor(keyText), Buffer.from(vectors.iv, 'latin1'))
      const text = Buffer.concat([cipher.update(padded), cipher.final()]).toString('base64')
      encrypt(keyText, 'x'.repeat(sizes[0] % 300))
      expect(await streamed(keyText, text, sizes)).toBe(plain)
    },
  )

  it('reads a fetch answer that arrives in pieces, with its announced length or without', async () => {
    const { decryptResponse } = await import('../src/lib/cipher')
    const plain = JSON.stringify({ success: true, data: Array.from({ length: 3000 }, (_, i) => `条目 ${i} ✓`) })
    const text = encrypt('http://h:2', plain)
    for (const announce of [true, false]) {
      const body = new ReadableStream({
        start(controller) {
          for (let at = 0; at < text.length; at += 1000)
            controller.enqueue(new TextEncoder().encode(text.slice(at, at + 1000)))
          controller.close()
        },
      })
      const headers: Record<string, string> = announce ? { 'content-length': String(text.length) } : {}
      expect(await decryptResponse('http://h:2', new Response(body, { headers }))).toBe(plain)
    }
    const broken = encrypt('http://h:2', plain).slice(0, -4)
    await expect(decryptResponse('http://h:2', new Response(broken))).rejects.toThrow()
  })
})
