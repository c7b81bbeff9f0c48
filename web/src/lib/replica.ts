// The tab's copy of the vault: the three lists, written through the server's store route and kept current by
// following the server's chain of Commits, as the desktop's Replica does in remote mode.
import {
  categoryFromJson,
  settingFromJson,
  timestamp,
  vaultFromJson,
  type Category,
  type Setting,
  type Vault,
} from './records'

export type CollectionName = 'category' | 'setting' | 'vault'
// `each` is applied to every record of a list in the answer.
export type StoreCall = (
  name: CollectionName,
  action: string,
  params: unknown,
  each?: (o: Record<string, unknown>) => unknown,
) => Promise<unknown>

export interface Commit {
  commitId: string
  lastCommitId: string
  nodeId: string
  name: string
  action: string
  params: unknown
}

type AnyRecord = { id: string; [key: string]: unknown }

const converters: Record<CollectionName, (o: Record<string, unknown>) => AnyRecord> = {
  category: categoryFromJson,
  setting: settingFromJson,
  vault: vaultFromJson,
}

// Category, Setting, Vault: the order in which they are loaded.
const collectionNames: CollectionName[] = ['category', 'setting', 'vault']

export class Replica {
  categories: Category[] = []
  settings: Setting[] = []
  vaults: Vault[] = []
  currentCommitId = '-1'
  private timers = new Map<string, ReturnType<typeof setTimeout>>()
  private listeners = new Set<() => void>()
  private failureListeners = new Set<(error: unknown) => void>()

  constructor(
    private readonly store: StoreCall,
    readonly nodeId: string,
    private readonly writeDelay = 300,
  ) {}

  onChange(listener: () => void): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  // A delayed write the server did not take: the edit stays in memory (and on screen); the owner tells the user.
  onWriteFailed(listener: (error: unknown) => void): () => void {
    this.failureListeners.add(listener)
    return () => this.failureListeners.delete(listener)
  }

  private write(name: CollectionName, record: AnyRecord) {
    this.store(name, 'put', JSON.parse(JSON.stringify(record))).catch((error) => {
      for (const l of this.failureListeners) l(error)
    })
  }

  private changed() {
    for (const l of this.listeners) l()
  }

  listOf(name: CollectionName): AnyRecord[] {
    if (name === 'category') return this.categories as unknown as AnyRecord[]
    if (name === 'setting') return this.settings as unknown as AnyRecord[]
    return this.vaults as unknown as AnyRecord[]
  }

  private setList(name: CollectionName, list: AnyRecord[]) {
    if (name === 'category') this.categories = list as Category[]
    else if (name === 'setting') this.settings = list as Setting[]
    else this.vaults = list as Vault[]
  }

  get setting(): Setting | undefined {
    return this.settings[0]
  }

  async reload(): Promise<void> {
    // Asked for together, each record read as it comes; taken over in the collections' order once all have come.
    performance.mark('zava:reload')
    const lists = await Promise.all(collectionNames.map((name) => this.store(name, 'load', null, converters[name])))
    collectionNames.forEach((name, i) => {
      if (!Array.isArray(lists[i])) throw new Error(`the ${name} list could not be loaded`)
    })
    collectionNames.forEach((name, i) => this.setList(name, lists[i] as AnyRecord[]))
    performance.mark('zava:lists')
    this.changed()
  }

  private first: Promise<void> | null = null

  // The first load, asked for at once instead of after the live channel has opened: the server's position first,
  // then the lists, which hold at least every change up to it. The opening of the channel then finds out
  // (synchronise) whether anything changed after that position and reloads if so.
  load(): Promise<void> {
    this.first = (async () => {
      const last = await this.lastCommitId()
      await this.reload()
      this.currentCommitId = last
    })()
    return this.first
  }

  // Commits and synchronisations wait for a first load under way; one that failed leaves them to reload.
  private async firstLoaded() {
    if (this.first) await this.first.catch(() => {})
  }

  private async lastCommitId(): Promise<string> {
    const stat = (await this.store('category', 'stat', null)) as { lastCommitId?: unknown } | null
    if (!stat || typeof stat.lastCommitId !== 'string') throw new Error('the server did not tell its last commit')
    return stat.lastCommitId
  }

  // After every opening of the live channel: reloads only when Commits were missed meanwhile.
  async synchronise(): Promise<void> {
    await this.firstLoaded()
    const last = await this.lastCommitId()
    await this.apply({
      commitId: last,
      lastCommitId: last,
      nodeId: this.nodeId,
      name: 'category',
      action: 'stat',
      params: null,
    })
  }

  async apply(c: Commit): Promise<void> {
    await this.firstLoaded()
    if (this.currentCommitId === c.commitId) return
    if (this.currentCommitId === c.lastCommitId) {
      if (c.nodeId === this.nodeId) {
        this.currentCommitId = c.commitId
        return
      }
      if (!collectionNames.includes(c.name as CollectionName)) return // unknown: the next Commit reloads
      const name = c.name as CollectionName
      const list = this.listOf(name)
      if (c.action === 'put') this.upsert(name, list, c.params as Record<string, unknown>)
      else if (c.action === 'putMany') for (const o of c.params as Record<string, unknown>[]) this.upsert(name, list, o)
      else if (c.action === 'delete') this.removeId(list, c.params)
      else if (c.action === 'deleteMany') for (const id of c.params as unknown[]) this.removeId(list, id)
      this.currentCommitId = c.commitId
      this.changed()
      return
    }
    await this.reload()
    this.currentCommitId = c.commitId
  }

  private removeId(list: AnyRecord[], id: unknown) {
    const at = list.findIndex((r) => r.id === id)
    if (at >= 0) list.splice(at, 1)
  }

  private upsert(name: CollectionName, list: AnyRecord[], incoming: Record<string, unknown>) {
    const o = { ...incoming }
    const at = list.findIndex((r) => r.id === o.id)
    if (at < 0) {
      list.push(converters[name](o))
      return
    }
    const existing = list[at]
    // A cut copy keeps the full texts already held.
    if (o.loaded === false && existing.loaded === true) {
      const lazy = typeof o.lazyFields === 'string' ? o.lazyFields : ''
      for (const field of lazy.split('|')) if (field) o[field] = existing[field]
      o.loaded = true
    }
    list[at] = converters[name](o)
  }

  // Changes one record at once in memory; writes it 300 ms after its last change.
  put(name: CollectionName, record: AnyRecord): void {
    const list = this.listOf(name)
    if (list.includes(record)) record.updatedAt = timestamp()
    else list.push(record)
    this.changed()
    const key = `save_${name}_${record.id}`
    const pending = this.timers.get(key)
    if (pending !== undefined) clearTimeout(pending)
    this.timers.set(
      key,
      setTimeout(() => {
        this.timers.delete(key)
        this.write(name, record)
      }, this.writeDelay),
    )
  }

  async putMany(name: CollectionName, records: AnyRecord[]): Promise<void> {
    const list = this.listOf(name)
    for (const record of records) {
      if (list.includes(record)) record.updatedAt = timestamp()
      else list.push(record)
    }
    this.changed()
    await this.store(name, 'putMany', JSON.parse(JSON.stringify(records)))
    this.changed()
  }

  async delete(name: CollectionName, record: AnyRecord): Promise<void> {
    this.removeId(this.listOf(name), record.id)
    this.changed()
    await this.store(name, 'delete', record.id)
    this.changed()
  }

  // Writes every pending change now, e.g. when the page is hidden or closed.
  flush(): void {
    for (const [key, timer] of this.timers) {
      clearTimeout(timer)
      this.timers.delete(key)
      const [, name, ...rest] = key.split('_')
      const id = rest.join('_')
      const record = this.listOf(name as CollectionName).find((r) => r.id === id)
      if (record) this.write(name as CollectionName, record)
    }
  }
}
