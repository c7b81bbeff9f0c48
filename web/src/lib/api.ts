// Requests to the server that handed out this page: encrypted bodies, the auth code and the envelope.
import { decrypt, decryptResponse, encrypt } from './cipher'
import { authCodeKey } from './tabStorage'
import { encryptedPost, storePath, type RequestParts } from './transport'

export class AppException extends Error {
  constructor(
    readonly type: 'AuthError' | 'AppException',
    message: string,
  ) {
    super(message)
  }
  override toString(): string {
    return `AppException: Type:${this.type}, Message:${this.message}`
  }
}

export interface ApiResponse {
  success: boolean
  message: string
  data: unknown
}

export type Each = (element: Record<string, unknown>) => unknown

// Sends a request and reads its answer elsewhere: gives the JSON value of its decrypted body, with `each` applied as
// eachElement() does.
export type Offload = (request: RequestParts, keyText: string, each?: Each) => Promise<unknown>

// The answer to a request for `path` that was already made, as an Offload gives it, or null.
export type EarlyAnswer = (path: string, keyText: string, large: boolean, each?: Each) => Promise<unknown> | null

// The value with `each` applied to the elements of its member "data" when that is a list.
export function eachElement(value: unknown, each?: Each): unknown {
  const o = value as { data?: unknown } | null
  if (each && typeof o === 'object' && o !== null && Array.isArray(o.data))
    o.data = o.data.map((e) => each(e as Record<string, unknown>))
  return value
}

export class Api {
  // The origin as the server builds it from the Host header: no ":80".
  constructor(
    readonly origin: string,
    private readonly storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>,
    private readonly fetchImpl: typeof fetch = (...args) => fetch(...args),
  ) {}

  get authCode(): string {
    return this.storage.getItem(authCodeKey) ?? ''
  }
  set authCode(code: string) {
    if (code) this.storage.setItem(authCodeKey, code)
    else this.storage.removeItem(authCodeKey)
  }

  url(segments: string[], query: Record<string, string> = {}): string {
    const path = segments.map(encodeURIComponent).join('/')
    const params = new URLSearchParams({ ...query, auth_code: this.authCode })
    return `${this.origin}/${path}?${params}`
  }

  decodeEnvelope(body: string): ApiResponse {
    return this.envelope(JSON.parse(decrypt(this.origin, body)))
  }

  // Where answers that may be large are read (the transport's worker), when set.
  offload: Offload | null = null
  // Answers to calls made before this Api existed (the page's head script), when set.
  early: EarlyAnswer | null = null

  private envelope(value: unknown): ApiResponse {
    if (typeof value !== 'object' || value === null || Array.isArray(value))
      throw new Error('the answer is not an envelope')
    const o = value as Record<string, unknown>
    if (typeof o.success !== 'boolean') throw new Error('the answer is not an envelope')
    return { success: o.success, message: String(o.message ?? ''), data: o.data ?? null }
  }

  // `each` is applied to every element of the answer's data when that is a list; a `large` answer is read
  // elsewhere when that is set.
  async post(
    path: string,
    data: unknown,
    query?: Record<string, string>,
    large = false,
    each?: Each,
  ): Promise<ApiResponse> {
    const made = query || data != null ? null : this.early?.(path, this.origin, large, each)
    if (made)
      try {
        return this.envelope(await made)
      } catch {
        // Asked again, the usual way.
      }
    const target = query
      ? `${this.origin}${path}?${new URLSearchParams({ ...query, auth_code: this.authCode })}`
      : this.origin + path
    const request = encryptedPost(this.origin, this.authCode, target, JSON.stringify(data ?? null))
    if (large && this.offload) return this.envelope(await this.offload(request, this.origin, each))
    const answer = await this.fetchImpl(request.url, request.init)
    if (!answer.ok) throw new Error(`${answer.status} ${answer.statusText}`)
    // Decrypted while the body is still arriving.
    return this.envelope(eachElement(JSON.parse(await decryptResponse(this.origin, answer)), each))
  }

  // The outcome of an envelope: its data, or the exception it reports.
  static outcome(response: ApiResponse): unknown {
    if (response.success) return response.data
    if (response.message === 'AuthError') throw new AppException('AuthError', '')
    throw new AppException('AppException', response.message)
  }

  // Logs in: whether the server accepts the code of this password; keeps the code when it does.
  async login(code: string): Promise<boolean> {
    const response = await this.fetchImpl(this.origin + '/auth', {
      method: 'POST',
      headers: { auth_code: code, 'content-type': 'text/plain' },
      body: encrypt(this.origin, JSON.stringify(code)),
    })
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
    const accepted = this.decodeEnvelope(await response.text()).data === true
    if (accepted) this.authCode = code
    return accepted
  }

  // `each` is applied to every record of a list in the answer.
  async store(name: string, action: string, params: unknown, each?: Each): Promise<unknown> {
    // A whole list can be large.
    const large = action === 'load'
    return Api.outcome(await this.post(storePath(this.nodeId, name, action), params, undefined, large, each))
  }

  nodeId = ''

  // One block of a file per request, in order; `onProgress` gets the whole percentage sent so far.
  async upload(
    vaultId: string,
    file: Blob,
    name: string,
    onProgress: (percent: number) => void,
    blockSize = 512 * 1024,
  ) {
    onProgress(0)
    let sent = 0
    let index = 0
    do {
      const block = file.slice(sent, sent + blockSize)
      sent += block.size
      const percent = file.size ? Math.floor((sent / file.size) * 100) : 100
      const form = new FormData()
      form.append('file', block, name)
      const body = await multipartBody(form, {
        index: String(index),
        path: vaultId,
        file: name,
        basePath: 'uploads',
        progress: String(percent),
      })
      const answer = await this.fetchImpl(
        `${this.origin}/file/upload?${new URLSearchParams({ auth_code: this.authCode })}`,
        {
          method: 'POST',
          headers: { auth_code: this.authCode, 'content-type': `multipart/form-data; boundary=${body.boundary}` },
          body: body.bytes,
        },
      )
      if (!answer.ok) throw new Error(`${answer.status} ${answer.statusText}`)
      Api.outcome(this.decodeEnvelope(await answer.text()))
      onProgress(percent)
      ++index
    } while (sent < file.size)
  }

  async remove(vaultId: string, name: string): Promise<void> {
    Api.outcome(await this.post('/file/remove', { path: vaultId, file: name, basePath: 'uploads' }, {}))
  }

  attachmentUrl(vaultId: string, name: string, download = false): string {
    return this.url(['uploads', vaultId, name], download ? { download: 'true' } : {})
  }
}

// The browser's FormData cannot carry extra part header fields, so the one part is written by hand.
async function multipartBody(
  form: FormData,
  fields: Record<string, string>,
): Promise<{ boundary: string; bytes: Blob }> {
  const file = form.get('file') as Blob
  const boundary = '----zava' + Math.random().toString(36).slice(2) + Date.now().toString(36)
  const quoted = (s: string) => s.replace(/["\r\n\\]/g, (c) => encodeURIComponent(c))
  let head = `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${quoted(fields.file)}"\r\n`
  for (const [k, v] of Object.entries(fields)) head += `${k}: ${encodeHeader(v)}\r\n`
  head += 'Content-Type: application/octet-stream\r\n\r\n'
  return { boundary, bytes: new Blob([head, file, `\r\n--${boundary}--\r\n`]) }
}

// Header values travel as UTF-8 bytes; the server reads them as UTF-8.
function encodeHeader(value: string): string {
  return value.replace(/[\r\n]/g, ' ')
}
