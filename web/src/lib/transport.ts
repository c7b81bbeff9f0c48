// What the page, its head script and the transport's worker share: the messages between them, the form of a store
// request, and the first calls of a tab that already holds an auth code.
import { encrypt } from './cipher'

// A request as fetch() takes it, in a form that can be posted to the worker.
export interface RequestParts {
  url: string
  init: { method: 'POST'; headers: Record<string, string>; body: string }
}

export type Ask =
  // Reads the body of an answer the page has (handed over).
  | { kind: 'read'; id: number; body: ReadableStream<Uint8Array>; keyText: string; iv: string }
  // Sends the request and reads its answer.
  | { kind: 'fetch'; id: number; request: RequestParts; keyText: string; iv: string }

// For a request the worker sends: that it went out. Then batches of the answer's list (ListSplitter), then the rest
// of its plaintext, or an error.
export type Answer =
  | { id: number; sent: true }
  | { id: number; batch: Uint8Array }
  | { id: number; rest: Uint8Array; split: boolean }
  | { id: number; error: string }

// A POST with an encrypted body, the auth code in its header.
export function encryptedPost(
  origin: string,
  authCode: string,
  url: string,
  plaintext: string,
  iv?: string,
): RequestParts {
  return {
    url,
    init: {
      method: 'POST',
      headers: { auth_code: authCode, 'content-type': 'text/plain' },
      body: encrypt(origin, plaintext, iv),
    },
  }
}

export function storePath(nodeId: string, name: string, action: string): string {
  return `/api/${encodeURIComponent(nodeId)}/${name}/${action}`
}

// The calls a tab with an auth code starts with.
export const firstCalls = [
  { name: 'category', action: 'stat' },
  { name: 'category', action: 'load' },
  { name: 'setting', action: 'load' },
  { name: 'vault', action: 'load' },
] as const

// What the head script leaves for the application: the worker, what the worker said before the application
// listened to it, and the first calls it has already made. Their answers are by request path: a response, or for
// a long one the id (below 0) under which the worker asked for it and is reading it. `asked` holds once the last of
// them has gone out (or will not).
export interface Boot {
  worker(): Worker | null
  said: Answer[]
  failed: boolean
  first: { nodeId: string; answers: Map<string, Promise<Response | number>>; asked: Promise<void> } | null
}

declare global {
  interface Window {
    zavaBoot?: Boot
  }
}
