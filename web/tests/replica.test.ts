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
  const store = async (name: string, action: string, params: unknown) => {
    calls.push([name, action, params])
    if (action === 'stat') return { lastCommitId: last }
    if (action === 'load') return structuredClone(lists[name])
    return null
  }
  return { lists, calls, store, setLast: (id: string) => (last = id) }
}

const commit = (c: Partial<Commit>): Commit => ({ commitId: 'b', lastCommitId: 'a1', nodeId: 'other', name: 'vault', action: 'put', params: null, ...c })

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
    await r.apply(commit({ commitId: 'f', lastCommitId: 'e', name: 'category', action: 'putMany', params: [{ id: 'c2', name: 'x' }] }))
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
    await r.apply(commit({ params: { id: 'v1', title: 'renamed', content: 'x'.repeat(50), loaded: false, lazyFields: 'content' } }))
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
})
