import { describe, expect, it } from 'vitest'
import { Api, AppException } from '../src/lib/api'
import { decrypt, encrypt } from '../src/lib/cipher'

function memoryStorage() {
  const m = new Map<string, string>()
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
  }
}

describe('Api', () => {
  const origin = 'http://192.168.1.5:7780'

  it('sends the encrypted parameters with the auth code and reads the envelope', async () => {
    const seen: { url: string; headers: Record<string, string>; body: string }[] = []
    const fake = (async (url: string, init: RequestInit) => {
      seen.push({ url, headers: init.headers as Record<string, string>, body: init.body as string })
      return new Response(encrypt(origin, JSON.stringify({ success: true, message: 'success', data: [1] })))
    }) as unknown as typeof fetch
    const api = new Api(origin, memoryStorage(), fake)
    api.authCode = 'c0de'
    api.nodeId = 'k3x'
    expect(await api.store('vault', 'load', null)).toEqual([1])
    expect(seen[0].url).toBe(`${origin}/api/k3x/vault/load`)
    expect(seen[0].headers.auth_code).toBe('c0de')
    expect(decrypt(origin, seen[0].body)).toBe('null')
  })

  it('takes an answer the head script asked for, and asks again when that failed', async () => {
    let asked = 0
    const fake = (async () => {
      ++asked
      return new Response(encrypt(origin, JSON.stringify({ success: true, message: 'success', data: 'asked' })))
    }) as unknown as typeof fetch
    const api = new Api(origin, memoryStorage(), fake)
    api.authCode = 'c0de'
    api.nodeId = 'k3x'
    const early = new Map<string, Promise<unknown>>([
      ['/api/k3x/setting/load', Promise.resolve({ success: true, message: 'success', data: 'early' })],
      ['/api/k3x/vault/load', Promise.reject(new Error('the transport worker failed'))],
    ])
    api.early = (path) => early.get(path) ?? null
    expect(await api.store('setting', 'load', null)).toBe('early')
    expect(asked).toBe(0)
    expect(await api.store('vault', 'load', null)).toBe('asked')
    expect(asked).toBe(1)
  })

  it('turns refusals into exceptions', () => {
    expect(() => Api.outcome({ success: false, message: 'AuthError', data: false })).toThrow(AppException)
    let caught: unknown = null
    try {
      Api.outcome({ success: false, message: 'x', data: null })
    } catch (e) {
      caught = e
    }
    expect(String(caught)).toBe('AppException: Type:AppException, Message:x')
    expect(Api.outcome({ success: true, message: 'success', data: 7 })).toBe(7)
  })

  it('builds attachment addresses with the auth code in the query', () => {
    const api = new Api(origin, memoryStorage())
    api.authCode = 'c0de'
    expect(api.attachmentUrl('v1', '附件 a.txt', true)).toBe(
      `${origin}/uploads/v1/%E9%99%84%E4%BB%B6%20a.txt?download=true&auth_code=c0de`,
    )
  })

  it('refuses an answer that is not an envelope', () => {
    const api = new Api(origin, memoryStorage())
    expect(() => api.decodeEnvelope(encrypt(origin, '[1]'))).toThrow()
    expect(() => api.decodeEnvelope(encrypt(origin, '{"success":"yes"}'))).toThrow()
  })
})
