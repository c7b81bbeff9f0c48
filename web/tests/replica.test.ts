import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Replica, type Commit } from '../src/lib/replica'

// A server in memory: the lists it would load, and every call the Replica made.
function server() {
  const lists: Record<string, unknown[]> = {
    category: [{ id: 'c1', name: '社交', order: 0 }],
    setting: [{ id: 's1', orderType: 'title', groupView: false, serverPassword: 'keep' }],
    vault: [{ id: 'v1', title: 'one', content: 'x'.repeat(80) }],
  }
  let last = 'a1'
  const calls: [string, string, unknown][] = []
  const store = async (
    name: string,
    action: string,
    params: unknown,
    each?: (o: Record<string, unknown>) => unknown,
  ) => {
    calls.push([name, action, params])
    if (action === 'stat') return { lastCommitId: last }
    if (action === 'load')
      return (structuredClone(lists[name]) as Record<string, unknown>[]).map((o) => (each ? each(o) : o))
    return null
  }
  return { lists, calls, store, setLast: (id: string) => (last = id) }
}

const commit = (c: Partial<Commit>): Commit => ({
  commitId: 'b',
  lastCommitId: 'a1',
  nodeId: 'other',
  name: 'vault',
  action: 'put',
  params: null,
  ...c,
})

describe('Replica', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('loads everything at the first synchronisation and again only after missed Commits', async () => {
    const s = server()
    const r = new Replica(s.store, 'me')
    await r.synchronise()
    expect(r.currentCommitId).toBe('a1')
    expect(r.vaults[0].title).toBe('one')
    expect(r.setting?.serverPassword).toBe('keep')
    const loads = s.calls.filter(([, a]) => a === 'load').length
    await r.synchronise()
    expect(s.calls.filter(([, a]) => a === 'load').length).toBe(loads)
    s.setLast('a2')
    await r.synchronise()
    expect(s.calls.filter(([, a]) => a === 'load').length).toBe(loads + 3)
    expect(r.currentCommitId).toBe('a2')
  })

  // The lists are asked for before the live channel is open; its opening then reloads only if something changed
  // after the position the first load began at.
  it('loads first without the live channel and reloads at its opening only after a change', async () => {
    for (const changed of [false, true]) {
      const s = server()
      const r = new Replica(s.store, 'me')
      await r.load()
      expect(s.calls.map(([, a]) => a)).toEqual(['stat', 'load', 'load', 'load'])
      expect(r.currentCommitId).toBe('a1')
      expect(r.vaults[0].title).toBe('one')
      if (changed) {
        s.lists.vault.push({ id: 'v2', title: 'two' })
        s.setLast('a2')
      }
      await r.synchronise()
      expect(s.calls.filter(([, a]) => a === 'load')).toHaveLength(changed ? 6 : 3)
      expect(r.vaults).toHaveLength(changed ? 2 : 1)
      expect(r.currentCommitId).toBe(changed ? 'a2' : 'a1')
    }
  })

  it('lets Commits and the opening of the channel wait for a first load under way', async () => {
    const s = server()
    let release = () => {}
    const gate = new Promise<void>((r) => (release = r))
    const slow: typeof s.store = async (...args) => {
      if (args[1] === 'load') await gate
      return s.store(...args)
    }
    const r = new Replica(slow, 'me')
    const first = r.load()
    // Another client's change lands after the first load read the position, before it read the lists.
    await vi.advanceTimersByTimeAsync(10)
    s.lists.vault.push({ id: 'v2', title: 'two' })
    s.setLast('b')
    const applied = r.apply(commit({ commitId: 'b', params: { id: 'v2', title: 'two' } }))
    const synchronised = r.synchronise()
    await vi.advanceTimersByTimeAsync(10)
    expect(r.vaults).toHaveLength(0)
    release()
    await Promise.all([first, applied, synchronised])
    // The Commit followed the first load's position and was applied again (harmlessly); nothing was loaded twice.
    expect(r.vaults.map((v) => v.id)).toEqual(['v1', 'v2'])
    expect(s.calls.filter(([, a]) => a === 'load')).toHaveLength(3)
  })

  it('applies Commits of others, acknowledges its own and reloads on a gap', async () => {
    const s = server()
    const r = new Replica(s.store, 'me')
    await r.synchronise()
    const changes = vi.fn()
    r.onChange(changes)

    await r.apply(commit({ commitId: 'b', params: { id: 'v2', title: 'two' } }))
    expect(r.vaults.map((v) => v.title)).toEqual(['one', 'two'])
    await r.apply(commit({ commitId: 'c', lastCommitId: 'b', params: { id: 'v1', title: 'first' } }))
    expect(r.vaults.map((v) => v.title)).toEqual(['first', 'two'])
    expect(changes).toHaveBeenCalledTimes(2)

    await r.apply(commit({ commitId: 'd', lastCommitId: 'c', nodeId: 'me', params: { id: 'v3', title: 'mine' } }))
    expect(r.vaults).toHaveLength(2)
    expect(r.currentCommitId).toBe('d')
    expect(changes).toHaveBeenCalledTimes(2)

    await r.apply(commit({ commitId: 'd', lastCommitId: 'c' })) // already reflected
    await r.apply(commit({ commitId: 'e', lastCommitId: 'd', action: 'deleteMany', params: ['v2'] }))
    expect(r.vaults.map((v) => v.id)).toEqual(['v1'])
    await r.apply(
      commit({
        commitId: 'f',
        lastCommitId: 'e',
        name: 'category',
        action: 'putMany',
        params: [{ id: 'c2', name: 'x' }],
      }),
    )
    expect(r.categories.map((c) => c.id)).toEqual(['c1', 'c2'])
    await r.apply(commit({ commitId: 'g', lastCommitId: 'f', action: 'delete', params: 'v1' }))
    expect(r.vaults).toHaveLength(0)

    const loads = s.calls.filter(([, a]) => a === 'load').length
    await r.apply(commit({ commitId: 'z', lastCommitId: 'missed', params: { id: 'v9' } }))
    expect(s.calls.filter(([, a]) => a === 'load').length).toBe(loads + 3)
    expect(r.currentCommitId).toBe('z')
    expect(r.vaults.map((v) => v.title)).toEqual(['one'])
  })

  it('keeps full lazy fields when a cut copy arrives', async () => {
    const s = server()
    const r = new Replica(s.store, 'me')
    await r.synchronise()
    await r.apply(
      commit({ params: { id: 'v1', title: 'renamed', content: 'x'.repeat(50), loaded: false, lazyFields: 'content' } }),
    )
    expect(r.vaults[0].content).toHaveLength(80)
    expect(r.vaults[0].loaded).toBe(true)
    expect(r.vaults[0].title).toBe('renamed')
  })

  it('writes one put 300 ms after the last of several changes', async () => {
    const s = server()
    const r = new Replica(s.store, 'me')
    await r.synchronise()
    const v = r.vaults[0]
    for (const title of ['a', 'ab', 'abc']) {
      v.title = title
      r.put('vault', v)
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(s.calls.filter(([, a]) => a === 'put')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(300)
    const puts = s.calls.filter(([, a]) => a === 'put')
    expect(puts).toHaveLength(1)
    expect((puts[0][2] as { title: string }).title).toBe('abc')
  })

  it('updates updatedAt in memory before a putMany', async () => {
    const s = server()
    const r = new Replica(s.store, 'me')
    await r.synchronise()
    const c = r.categories[0]
    c.updatedAt = '2000-01-01T00:00:00.000'
    await r.putMany('category', [c])
    expect(c.updatedAt > '2000').toBe(true)
    expect(s.calls.at(-1)?.[1]).toBe('putMany')
  })

  // The store refuses a record without its timestamps; a Setting that another client stored without them is
  // written back whole, with every member the desktop writes.
  it('writes a Setting loaded without timestamps back with all of its members', async () => {
    const s = server()
    const r = new Replica(s.store, 'me')
    await r.synchronise()
    const setting = r.setting!
    setting.orderType = 'updatedAt'
    r.put('setting', setting)
    await vi.advanceTimersByTimeAsync(300)
    const written = s.calls.find(([, a]) => a === 'put')![2] as Record<string, unknown>
    expect(Object.keys(written)).toEqual([
      'loaded',
      'id',
      'initialized',
      'orderType',
      'groupView',
      'serverPort',
      'serverPassword',
      'serverAutoClose',
      'ddnsProvider',
      'ddnsDomain',
      'ddnsAccessKey',
      'ddnsAccessSecret',
      'createdAt',
      'updatedAt',
      'lazyFields',
    ])
    expect(written).toMatchObject({
      orderType: 'updatedAt',
      serverPassword: 'keep',
      serverPort: 7780,
      groupView: false,
    })
    expect(written.createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}$/)
  })
  // A write the server refuses is told to the owner (delayed and flushed alike); the edit stays in memory.
  it('reports a refused write and keeps the edit', async () => {
    for (const how of ['delayed', 'flushed'] as const) {
      const s = server()
      const refused = new Error('503 Service Unavailable')
      const store = async (
        name: string,
        action: string,
        params: unknown,
        each?: (o: Record<string, unknown>) => unknown,
      ) => (action === 'put' ? Promise.reject(refused) : s.store(name, action, params, each))
      const r = new Replica(store, 'me')
      const failures: unknown[] = []
      r.onWriteFailed((error) => failures.push(error))
      await r.synchronise()
      const v = r.vaults[0]
      v.title = 'typed'
      r.put('vault', v)
      if (how === 'flushed') r.flush()
      await vi.advanceTimersByTimeAsync(300)
      expect(failures).toEqual([refused])
      expect(r.vaults[0].title).toBe('typed')
    }
  })
})
