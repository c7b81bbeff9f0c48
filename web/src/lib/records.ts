// The record forms the server stores and sends, with the defaults the desktop applies when reading them.
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json }

export interface Category {
  loaded: boolean
  pid: string | null
  id: string
  name: string
  color: number
  order: number
  createdAt: string
  updatedAt: string
  lazyFields: string
  [key: string]: unknown
}

export interface VaultItem {
  id: string
  username: string
  password: string[]
  remark: string
  createdAt: string
  updatedAt: string
  [key: string]: unknown
}

export interface Vault {
  loaded: boolean
  id: string
  title: string
  content: string
  attachments: string[]
  items: VaultItem[]
  category: string
  onTop: boolean
  createdAt: string
  updatedAt: string
  lazyFields: string
  [key: string]: unknown
}

export interface Setting {
  loaded: boolean
  id: string
  initialized: boolean
  orderType: string
  groupView: boolean
  serverPort: number
  serverPassword: string
  serverAutoClose: number
  ddnsProvider: string
  ddnsDomain: string
  ddnsAccessKey: string
  ddnsAccessSecret: string
  createdAt: string
  updatedAt: string
  lazyFields: string
  [key: string]: unknown
}

export const defaultColor = 0xffcccccc

const idAlphabet = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-'
let idSecond = -1
let idCounter = 0

function randomIndex(bound: number): number {
  const buf = new Uint32Array(1)
  const limit = Math.floor(0x100000000 / bound) * bound
  do crypto.getRandomValues(buf)
  while (buf[0] >= limit)
  return buf[0] % bound
}

export { randomIndex }

// Random characters whose count follows the generator version, the counter and the seconds, as the desktop
// makes its identifiers.
export function newId(now = Date.now()): string {
  const seconds = Math.floor((now - 1459707606518) * 0.001)
  if (seconds === idSecond) ++idCounter
  else {
    idCounter = 0
    idSecond = seconds
  }
  let length = 2 + Math.max(1, seconds).toString(16).length
  if (idCounter > 0) length += idCounter.toString(16).length
  let id = ''
  for (let i = 0; i < length; ++i) id += idAlphabet[randomIndex(64)]
  return id
}

// A random integer below 100000000 in base 24: node ids of this tab.
export function newNodeId(): string {
  return randomIndex(100000000).toString(24)
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

// ISO-8601 in local time without a zone: 2024-05-06T10:11:12.345
export function timestamp(date = new Date()): string {
  return (
    `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`
  )
}

// Microseconds since the epoch of a stored timestamp, for ordering (texts without a zone are local time).
export function timeKey(text: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|[+-]\d{2}:?\d{2})?$/.exec(text)
  if (!m) {
    const t = Date.parse(text)
    return Number.isNaN(t) ? 0 : t * 1000
  }
  const fraction = (m[7] ?? '').padEnd(6, '0').slice(0, 6)
  let ms: number
  if (m[8]) ms = Date.parse(`${m[1]}-${m[2]}-${m[3]}T${m[4]}:${m[5]}:${m[6] ?? '00'}${m[8]}`)
  else ms = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] ?? 0)).getTime()
  return ms * 1000 + Number(fraction)
}

// A default that costs something (a new id, the current time) is made only when the member is missing.
function text(o: Record<string, unknown>, key: string, fallback: string | (() => string)): string {
  const v = o[key]
  if (v === undefined || v === null) return typeof fallback === 'function' ? fallback() : fallback
  if (typeof v !== 'string') throw new Error(`"${key}" is not a text`)
  return v
}
function bool(o: Record<string, unknown>, key: string, fallback: boolean): boolean {
  const v = o[key]
  if (v === undefined || v === null) return fallback
  if (typeof v !== 'boolean') throw new Error(`"${key}" is not a boolean`)
  return v
}
function int(o: Record<string, unknown>, key: string, fallback: number): number {
  const v = o[key]
  if (v === undefined || v === null) return fallback
  if (typeof v !== 'number' || !Number.isInteger(v)) throw new Error(`"${key}" is not a whole number`)
  return v
}
// The current time as text, written once per millisecond: a list read without timestamps asks for it often.
let nowMs = -1
let nowText = ''
const now = () => {
  const ms = Date.now()
  if (ms !== nowMs) {
    nowMs = ms
    nowText = timestamp(new Date(ms))
  }
  return nowText
}

// A list's element read in place: its members checked and the missing ones filled in on the object itself (extra
// members stay), so that a list of thousands is read without copying each record.
function listOfTexts(o: Record<string, unknown>, key: string, fallback: string[]): string[] {
  const v = o[key]
  if (v === undefined || v === null) return fallback
  if (!Array.isArray(v) || v.some((x) => typeof x !== 'string')) throw new Error(`"${key}" is not a list of texts`)
  return v as string[]
}

export function vaultItemFromJson(o: Record<string, unknown>): VaultItem {
  o.id = text(o, 'id', newId)
  o.username = text(o, 'username', '')
  o.password = listOfTexts(o, 'password', [''])
  o.remark = text(o, 'remark', '')
  o.createdAt = text(o, 'createdAt', now)
  o.updatedAt = text(o, 'updatedAt', now)
  return o as VaultItem
}

// Read in place, as vaultItemFromJson: the object given becomes the entry.
export function vaultFromJson(o: Record<string, unknown>): Vault {
  const items = o.items
  if (items !== undefined && items !== null && !Array.isArray(items)) throw new Error('"items" is not a list')
  o.loaded = bool(o, 'loaded', true)
  o.id = text(o, 'id', newId)
  o.title = text(o, 'title', '')
  o.content = text(o, 'content', '')
  o.attachments = listOfTexts(o, 'attachments', [])
  const list = (items as Record<string, unknown>[] | null | undefined) ?? []
  for (const item of list) {
    if (typeof item !== 'object' || item === null || Array.isArray(item))
      throw new Error('an element of "items" is not an object')
    vaultItemFromJson(item)
  }
  o.items = list
  o.category = text(o, 'category', '0')
  o.onTop = bool(o, 'onTop', false)
  o.createdAt = text(o, 'createdAt', now)
  o.updatedAt = text(o, 'updatedAt', now)
  o.lazyFields = text(o, 'lazyFields', '')
  return o as Vault
}

export function categoryFromJson(o: Record<string, unknown>): Category {
  const pid = o.pid
  if (pid !== undefined && pid !== null && typeof pid !== 'string') throw new Error('"pid" is not a text')
  return {
    loaded: bool(o, 'loaded', true),
    pid: (pid as string | null | undefined) ?? null,
    id: text(o, 'id', newId),
    name: text(o, 'name', ''),
    color: int(o, 'color', defaultColor),
    order: int(o, 'order', 0),
    createdAt: text(o, 'createdAt', now),
    updatedAt: text(o, 'updatedAt', now),
    lazyFields: text(o, 'lazyFields', ''),
  }
}

// Every member with its default, as the desktop reads and writes it: a Setting stored without its timestamps
// (by another client) is written back whole, never with a member missing that the store requires.
export function settingFromJson(o: Record<string, unknown>): Setting {
  return {
    loaded: bool(o, 'loaded', true),
    id: text(o, 'id', newId),
    initialized: bool(o, 'initialized', false),
    orderType: text(o, 'orderType', 'createdAt'),
    groupView: bool(o, 'groupView', true),
    serverPort: int(o, 'serverPort', 7780),
    serverPassword: text(o, 'serverPassword', ''),
    serverAutoClose: int(o, 'serverAutoClose', 15),
    ddnsProvider: text(o, 'ddnsProvider', 'aliyun'),
    ddnsDomain: text(o, 'ddnsDomain', ''),
    ddnsAccessKey: text(o, 'ddnsAccessKey', ''),
    ddnsAccessSecret: text(o, 'ddnsAccessSecret', ''),
    createdAt: text(o, 'createdAt', now),
    updatedAt: text(o, 'updatedAt', now),
    lazyFields: text(o, 'lazyFields', ''),
  }
}

export function newVault(title: string, category: string): Vault {
  return vaultFromJson({ title, category })
}

export function newCategory(name: string, color: number): Category {
  return categoryFromJson({ name, color })
}

export function newVaultItem(): VaultItem {
  return vaultItemFromJson({})
}

export function currentPassword(item: VaultItem): string {
  return item.password.length ? item.password[item.password.length - 1] : ''
}

// The pseudo categories, never stored.
export const allCategory: Category = categoryFromJson({ id: '-1', name: '全部密码', createdAt: '', updatedAt: '' })
export const noCategory: Category = categoryFromJson({ id: '0', name: '未分类', createdAt: '', updatedAt: '' })

// An entry's attachment names once `name` is uploaded: the name at the end, once, whatever the list held.
export function withUploaded(names: readonly string[], name: string): string[] {
  return [...names.filter((n) => n !== name), name]
}
