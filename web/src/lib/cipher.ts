// The payload cipher the server speaks: AES-CTR keyed from the server's origin, PKCS#7 padding, Base64 text.
// WebCrypto is unavailable to pages served over plain http on a LAN address, hence AES of our own.
import { md5 } from '@noble/hashes/legacy'
import { Keystream } from './keystream'

const encoder = new TextEncoder()
const decoder = new TextDecoder('utf-8', { fatal: false })

export const payloadIv: string = __ZAVA_PAYLOAD_IV__

// The key text cut or left-padded with "0" to 32 UTF-16 code units, then UTF-8.
export function keyFor(keyText: string): Uint8Array {
  const text = keyText.length >= 32 ? keyText.slice(0, 32) : '0'.repeat(32 - keyText.length) + keyText
  const key = encoder.encode(text)
  if (key.length !== 16 && key.length !== 24 && key.length !== 32)
    throw new Error(`the key text gives a key of ${key.length} bytes; AES needs 16, 24 or 32`)
  return key
}

function ivBytes(iv: string): Uint8Array {
  const bytes = encoder.encode(iv)
  if (bytes.length !== 16 || iv.length !== 16) throw new Error('the IV must be 16 ASCII characters')
  return bytes
}

// One keystream per key text and IV, kept for the tab: every message of a server uses the same one.
const keystreams = new Map<string, Keystream>()
function keystream(keyText: string, iv: string): Keystream {
  const name = `${iv}\n${keyText}`
  let k = keystreams.get(name)
  if (!k) keystreams.set(name, (k = new Keystream(keyFor(keyText), ivBytes(iv))))
  return k
}

// Makes keystream ahead, a slice at a time while the page waits for answers, up to `length` bytes or until the
// returned function is called.
export function prepareKeystream(keyText: string, length: number, iv = payloadIv): () => void {
  const k = keystream(keyText, iv)
  let stopped = false
  // Slices of about 8 ms: the browser waits at least 4 ms between nested timers. While an answer is being
  // read, its own decryption goes first.
  const step = () => {
    if (reading > 0 && !stopped) {
      setTimeout(step, 10)
      return
    }
    const until = performance.now() + 8
    while (!stopped && k.length < length && performance.now() < until) k.take(Math.min(length, k.length + 64 * 1024))
    if (!stopped && k.length < length) setTimeout(step, 0)
  }
  setTimeout(step, 0)
  return () => (stopped = true)
}

type NativeBase64 = {
  fromBase64?: (text: string, options: { lastChunkHandling: 'strict' }) => Uint8Array
}
const native = Uint8Array as unknown as NativeBase64

export function toBase64(bytes: Uint8Array): string {
  const own = (bytes as unknown as { toBase64?: () => string }).toBase64
  if (own) return own.call(bytes)
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

const base64Values = new Int16Array(128).fill(-1)
for (let i = 0; i < 64; ++i)
  base64Values['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.charCodeAt(i)] = i

// Strict standard Base64: the alphabet, "=" only as padding at the end, a length that is a multiple of 4.
export function fromBase64(text: string): Uint8Array {
  const invalid = () => new Error('the ciphertext is not valid Base64')
  if (text.length % 4 !== 0) throw invalid()
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0
  if (native.fromBase64) {
    // The browser's own reader skips white space, which the decoded length then gives away.
    let bytes: Uint8Array
    try {
      bytes = native.fromBase64(text, { lastChunkHandling: 'strict' })
    } catch {
      throw invalid()
    }
    if (bytes.length !== (text.length / 4) * 3 - padding) throw invalid()
    return bytes
  }
  const bytes = new Uint8Array((text.length / 4) * 3 - padding)
  let out = 0
  for (let i = 0; i < text.length; i += 4) {
    let quad = 0
    for (let k = 0; k < 4; ++k) {
      const c = text.charCodeAt(i + k)
      let v = c < 128 ? base64Values[c] : -1
      if (v < 0) {
        if (c !== 61 || i + k < text.length - padding) throw invalid()
        v = 0
      }
      quad = (quad << 6) | v
    }
    bytes[out++] = quad >> 16
    if (out < bytes.length) bytes[out++] = (quad >> 8) & 255
    if (out < bytes.length) bytes[out++] = quad & 255
  }
  return bytes
}

export function encryptBytes(keyText: string, plaintext: Uint8Array, iv = payloadIv): Uint8Array {
  const pad = 16 - (plaintext.length % 16)
  const padded = new Uint8Array(plaintext.length + pad)
  padded.set(plaintext)
  padded.fill(pad, plaintext.length)
  return keystream(keyText, iv).apply(padded)
}

export function decryptBytes(keyText: string, ciphertext: Uint8Array, iv = payloadIv): Uint8Array {
  return decryptInPlace(keyText, new Uint8Array(ciphertext), iv)
}

function decryptInPlace(keyText: string, ciphertext: Uint8Array, iv: string): Uint8Array {
  if (ciphertext.length === 0 || ciphertext.length % 16 !== 0)
    throw new Error(`the ciphertext is ${ciphertext.length} bytes long, not a positive multiple of 16`)
  const plain = keystream(keyText, iv).apply(ciphertext)
  const pad = plain[plain.length - 1]
  if (pad < 1 || pad > 16) throw new Error('the decrypted text does not end in valid padding')
  for (let i = plain.length - pad; i < plain.length; ++i)
    if (plain[i] !== pad) throw new Error('the decrypted text does not end in valid padding')
  return plain.subarray(0, plain.length - pad)
}

export function encrypt(keyText: string, plaintext: string, iv = payloadIv): string {
  return toBase64(encryptBytes(keyText, encoder.encode(plaintext), iv))
}

export function decrypt(keyText: string, ciphertext: string, iv = payloadIv): string {
  return decoder.decode(decryptInPlace(keyText, fromBase64(ciphertext), iv))
}

// The auth code: lowercase hex MD5 of the password's UTF-8 bytes.
export function authCodeOf(password: string): string {
  return Array.from(md5(encoder.encode(password)), (b) => b.toString(16).padStart(2, '0')).join('')
}

// Decrypts a message while its Base64 text is still arriving, piece by piece; the outcome, errors included,
// is that of decrypt() on the whole text. The last block is held back until the end: it carries the padding.
export class DecryptStream {
  private carry = ''
  private done = 0
  private held = new Uint8Array(0)
  private finished = false
  private readonly parts: string[] = []
  private readonly utf8 = new TextDecoder('utf-8', { fatal: false })

  constructor(
    private readonly keyText: string,
    private readonly iv = payloadIv,
  ) {}

  // Ciphertext bytes so far.
  get size(): number {
    return this.done
  }

  push(text: string): void {
    const all = this.carry + text
    // Whole groups of 16 characters: 12 bytes, so that the keystream offset stays a multiple of 4.
    const whole = all.length - (all.length % 16)
    this.carry = all.slice(whole)
    if (whole) this.take(all.slice(0, whole))
  }

  end(): string {
    if (this.carry) this.take(this.carry)
    this.carry = ''
    if (this.done === 0 || this.done % 16 !== 0)
      throw new Error(`the ciphertext is ${this.done} bytes long, not a positive multiple of 16`)
    const last = this.held
    const pad = last[last.length - 1]
    if (pad < 1 || pad > 16) throw new Error('the decrypted text does not end in valid padding')
    for (let i = last.length - pad; i < last.length; ++i)
      if (last[i] !== pad) throw new Error('the decrypted text does not end in valid padding')
    this.parts.push(this.utf8.decode(last.subarray(0, last.length - pad)))
    return this.parts.join('')
  }

  private take(text: string) {
    // Padding ends the text: nothing may follow a group that holds "=".
    if (this.finished) throw new Error('the ciphertext is not valid Base64')
    if (text.includes('=')) this.finished = true
    const bytes = keystream(this.keyText, this.iv).apply(fromBase64(text), this.done)
    this.done += bytes.length
    const joined = new Uint8Array(this.held.length + bytes.length)
    joined.set(this.held)
    joined.set(bytes, this.held.length)
    const keep = Math.min(16, joined.length)
    this.parts.push(this.utf8.decode(joined.subarray(0, joined.length - keep), { stream: true }))
    this.held = joined.slice(joined.length - keep)
  }
}

// The plaintext of an encrypted answer, decrypted as its body arrives.
let reading = 0

export async function decryptResponse(keyText: string, answer: Response, onSize?: (bytes: number) => void): Promise<string> {
  const reader = answer.body?.getReader()
  if (!reader) {
    const text = await answer.text()
    onSize?.(Math.floor((text.length * 3) / 4))
    return decrypt(keyText, text)
  }
  const stream = new DecryptStream(keyText)
  // Base64 is ASCII; any other byte becomes a character outside its alphabet and is refused.
  const latin1 = new TextDecoder('latin1')
  ++reading
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      stream.push(latin1.decode(value))
    }
  } finally {
    --reading
  }
  const text = stream.end()
  onSize?.(stream.size)
  return text
}
