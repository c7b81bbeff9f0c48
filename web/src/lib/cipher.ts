// The payload cipher the server speaks: AES-CTR keyed from the server's origin, PKCS#7 padding, Base64 text.
// WebCrypto is unavailable to pages served over plain http on a LAN address, hence AES of our own; a page served
// over https has it, and its AES makes the keystream there (prepareKeystream).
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

// The browser's own cryptography where the page may use it: a secure context (https, or localhost).
export function webCrypto(): SubtleCrypto | null {
  const scope = globalThis as { isSecureContext?: boolean; crypto?: Crypto }
  return scope.isSecureContext && scope.crypto?.subtle ? scope.crypto.subtle : null
}

const webKeys = new Map<string, Promise<CryptoKey>>()

// Has `subtle` (the browser's AES, in native code) make the first `length` bytes of the keystream of `keyText` and
// `iv`: WebCrypto's AES-CTR with a 128-bit counter over zero bytes is that keystream. Every message of the server
// then costs one XOR with it. False, and nothing changes, without WebCrypto (plain http): our own AES makes the
// keystream as the messages need it. A message that comes before this ends is served by our own AES meanwhile;
// both give the same bytes.
export async function prepareKeystream(
  keyText: string,
  length = 1 << 20,
  iv = payloadIv,
  subtle = webCrypto(),
): Promise<boolean> {
  if (!subtle) return false
  const k = keystream(keyText, iv)
  const size = Math.ceil(length / 16) * 16
  if (k.length >= size) return true
  const name = `${iv}\n${keyText}`
  let key = webKeys.get(name)
  if (!key) webKeys.set(name, (key = subtle.importKey('raw', keyFor(keyText), 'AES-CTR', false, ['encrypt'])))
  const made = await subtle.encrypt(
    { name: 'AES-CTR', counter: ivBytes(iv), length: 128 },
    await key,
    new Uint8Array(size),
  )
  k.adopt(new Uint8Array(made))
  return true
}

type NativeBase64 = {
  setFromBase64?: (text: string, options: { lastChunkHandling: 'strict' }) => { read: number; written: number }
}

export function toBase64(bytes: Uint8Array): string {
  const own = (bytes as unknown as { toBase64?: () => string }).toBase64
  if (own) return own.call(bytes)
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

const base64Values = new Int16Array(128).fill(-1)
for (let i = 0; i < 64; ++i)
  base64Values['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.charCodeAt(i)] = i

// Strict standard Base64: the alphabet, "=" only as padding at the end, a length that is a multiple of 4. The
// bytes go to the start of `target` when it is given (it must have room for them).
export function fromBase64(text: string, target?: Uint8Array): Uint8Array {
  const invalid = () => new Error('the ciphertext is not valid Base64')
  if (text.length % 4 !== 0) throw invalid()
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0
  const size = (text.length / 4) * 3 - padding
  if (target && target.length < size) throw new Error('no room for the decoded bytes')
  const bytes = target ? target.subarray(0, size) : new Uint8Array(size)
  const own = bytes as unknown as NativeBase64
  if (own.setFromBase64) {
    // The browser's own reader skips white space, which the decoded length then gives away.
    let result: { read: number; written: number }
    try {
      result = own.setFromBase64(text, { lastChunkHandling: 'strict' })
    } catch {
      throw invalid()
    }
    if (result.written !== size || result.read !== text.length) throw invalid()
    return bytes
  }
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

// Decrypts an answer while its Base64 text arrives in pieces of bytes, and hands on its plaintext in pieces; the
// outcome, errors included, is that of decrypt() on the whole text. The last 16 bytes are held back until the
// end: they carry the padding. A piece handed on is only valid during the call: its bytes may be reused after.
export class StreamDecryptor {
  private size = 0
  private carry = new Uint8Array(0)
  private held = new Uint8Array(0)
  private finished = false
  private readonly k: Keystream
  // Base64 is ASCII; any other byte becomes a character outside its alphabet and is refused.
  private readonly latin1 = new TextDecoder('latin1')

  constructor(
    keyText: string,
    private readonly onPlaintext: (bytes: Uint8Array) => void,
    iv = payloadIv,
  ) {
    this.k = keystream(keyText, iv)
  }

  // Ciphertext bytes so far.
  get length(): number {
    return this.size
  }

  push(piece: Uint8Array): void {
    // Whole groups of 16 characters (12 bytes, so that the keystream offset stays a multiple of 4), at most 64 KB
    // at a time: the browser decodes short texts much faster than long ones. A group begun in the last piece is
    // completed from this one's first bytes, without copying the whole piece.
    let from = 0
    if (this.carry.length) {
      const need = 16 - this.carry.length
      const group = new Uint8Array(this.carry.length + Math.min(need, piece.length))
      group.set(this.carry)
      group.set(piece.subarray(0, need), this.carry.length)
      if (group.length < 16) {
        this.carry = group
        return
      }
      this.take(group)
      from = need
    }
    const whole = piece.length - ((piece.length - from) % 16)
    for (let at = from; at < whole; at += 65536) this.take(piece.subarray(at, Math.min(whole, at + 65536)))
    this.carry = piece.slice(whole)
  }

  end(): void {
    if (this.carry.length) this.take(this.carry)
    this.carry = new Uint8Array(0)
    if (this.size === 0 || this.size % 16 !== 0)
      throw new Error(`the ciphertext is ${this.size} bytes long, not a positive multiple of 16`)
    const last = this.held
    const pad = last[last.length - 1]
    if (pad < 1 || pad > 16) throw new Error('the decrypted text does not end in valid padding')
    for (let i = last.length - pad; i < last.length; ++i)
      if (last[i] !== pad) throw new Error('the decrypted text does not end in valid padding')
    this.onPlaintext(last.subarray(0, last.length - pad))
  }

  private take(piece: Uint8Array) {
    // Padding ends the text: nothing may follow a group that holds "=".
    if (this.finished) throw new Error('the ciphertext is not valid Base64')
    const text = this.latin1.decode(piece)
    if (text.includes('=')) this.finished = true
    const bytes = fromBase64(text)
    this.k.apply(bytes, this.size)
    this.size += bytes.length
    this.hold(bytes)
  }

  // The bytes after the held ones: all but the last 16 are handed on.
  private hold(bytes: Uint8Array) {
    const held = this.held.length
    const out = new Uint8Array(held + bytes.length)
    out.set(this.held)
    out.set(bytes, held)
    const keep = Math.min(16, out.length)
    this.held = out.slice(out.length - keep)
    if (out.length > keep) this.onPlaintext(out.subarray(0, out.length - keep))
  }
}

// UTF-8 text from pieces of bytes, decoded piece by piece; malformed sequences become U+FFFD.
export class PlaintextPieces {
  private readonly utf8 = new TextDecoder('utf-8', { fatal: false })
  private readonly parts: string[] = []

  push(bytes: Uint8Array): void {
    this.parts.push(this.utf8.decode(bytes, { stream: true }))
  }

  end(): string {
    this.parts.push(this.utf8.decode())
    return this.parts.join('')
  }
}

// The plaintext of an encrypted answer, decrypted while its body arrives.
export async function decryptResponse(keyText: string, answer: Response): Promise<string> {
  await prepareKeystream(keyText).catch(() => false)
  const plain = new PlaintextPieces()
  const stream = new StreamDecryptor(keyText, (bytes) => plain.push(bytes))
  const reader = answer.body?.getReader()
  if (reader)
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      stream.push(value)
    }
  else stream.push(new Uint8Array(await answer.arrayBuffer()))
  stream.end()
  return plain.end()
}
