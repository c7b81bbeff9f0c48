// The payload cipher the server speaks: AES-CTR keyed from the server's origin, PKCS#7 padding, Base64 text.
// WebCrypto is unavailable to pages served over plain http on a LAN address, hence @noble.
import { ctr } from '@noble/ciphers/aes'
import { md5 } from '@noble/hashes/legacy'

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

export function toBase64(bytes: Uint8Array): string {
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
  return ctr(keyFor(keyText), ivBytes(iv)).encrypt(padded)
}

export function decryptBytes(keyText: string, ciphertext: Uint8Array, iv = payloadIv): Uint8Array {
  if (ciphertext.length === 0 || ciphertext.length % 16 !== 0)
    throw new Error(`the ciphertext is ${ciphertext.length} bytes long, not a positive multiple of 16`)
  const plain = ctr(keyFor(keyText), ivBytes(iv)).decrypt(ciphertext)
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
  return decoder.decode(decryptBytes(keyText, fromBase64(ciphertext), iv))
}

// The auth code: lowercase hex MD5 of the password's UTF-8 bytes.
export function authCodeOf(password: string): string {
  return Array.from(md5(encoder.encode(password)), (b) => b.toString(16).padStart(2, '0')).join('')
}
