import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { authCodeOf, decrypt, encrypt, keyFor } from '../src/lib/cipher'

// The vectors the C++ tests use, so that both sides agree byte for byte.
const vectors = JSON.parse(readFileSync(new URL('../../tests/support/cipher-vectors.json', import.meta.url), 'utf8'))

describe('payload cipher', () => {
  it('builds with the IV of the vectors', () => {
    expect(__ZAVA_PAYLOAD_IV__).toBe(vectors.iv)
  })

  it.each(vectors.encrypt.map((v: Record<string, string>) => [v.name, v]))('encrypts: %s', (_name, v) => {
    expect(new TextDecoder().decode(keyFor(v.keyText))).toBe(v.key)
    expect(encrypt(v.keyText, v.plaintext, vectors.iv)).toBe(v.ciphertext)
    expect(decrypt(v.keyText, v.ciphertext, vectors.iv)).toBe(v.plaintext)
  })

  it.each(vectors.decryptLenient.map((v: Record<string, string>) => [v.name, v]))('decodes leniently: %s', (_n, v) => {
    expect(decrypt(v.keyText, v.ciphertext, vectors.iv)).toBe(v.plaintext)
  })

  it.each(vectors.decryptFails.map((v: Record<string, string>) => [v.name, v]))('refuses: %s', (_n, v) => {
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
