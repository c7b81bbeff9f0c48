import { describe, expect, it } from 'vitest'
import { categoryCounts, categoryList, moveCategory, nextCategoryOrder, visibleVaults } from '../src/lib/listRules'
import { categoryFromJson, timeKey, vaultFromJson, type Category, type Vault } from '../src/lib/records'

// The same cases as the desktop's list tests, over the eight default categories.
const defaults = ['社交', '出行', '财务', '购物', '娱乐', '生活', '游戏', '工具']
function seedCategories(): Category[] {
  return defaults.map((name, order) => categoryFromJson({ name, order, color: 0xff3f51b5 }))
}

let clock = Date.UTC(2026, 0, 1)
function stamp() {
  clock += 1000
  return new Date(clock).toISOString().slice(0, 23)
}
function vault(title: string, category = '0', usernames: string[] = [], onTop = false): Vault {
  const at = stamp()
  return vaultFromJson({
    title,
    category,
    onTop,
    createdAt: at,
    updatedAt: at,
    items: usernames.map((username) => ({ username, password: ['pw'] })),
  })
}
const titles = (list: Vault[]) => list.map((v) => v.title)

describe('visible list', () => {
  it('searches titles and user names only, trimmed and lower-cased', () => {
    const notes = vault('notes')
    notes.content = 'ab in the notes'
    const remark = vault('remark')
    remark.items.push({ ...remark.items[0], username: '', password: ['ab'], remark: 'ab' })
    const list = [vault('xxabyy'), vault('mail', '0', ['ABC']), notes, remark, vault('ABbank', '0', [''])]
    const setting = { orderType: 'title', groupView: false }
    expect(titles(visibleVaults(list, [], setting, '-1', '  AB  ', true))).toEqual(['ABbank', 'mail', 'xxabyy'])
    expect(visibleVaults(list, [], setting, '-1', '', true)).toHaveLength(5)
  })

  it.each([
    ['title', ['Bank', 'apple', '中文']],
    ['createdAt', ['中文', 'Bank', 'apple']],
    ['updatedAt', ['apple', '中文', 'Bank']],
    ['other', ['apple', 'Bank', '中文']],
  ])('orders by %s', (orderType, expected) => {
    const apple = vault('apple')
    const list = [apple, vault('Bank'), vault('中文')]
    apple.updatedAt = stamp() // edited last
    expect(titles(visibleVaults(list, [], { orderType, groupView: false }, '-1', '', true))).toEqual(expected)
    expect(titles(visibleVaults(list, [], { orderType, groupView: false }, '-1', '', false))).toEqual([
      'apple',
      'Bank',
      '中文',
    ])
  })

  it('orders timestamps to the microsecond', () => {
    const a = vaultFromJson({ title: 'a', createdAt: '2024-05-06T10:11:12.345001' })
    const b = vaultFromJson({ title: 'b', createdAt: '2024-05-06T10:11:12.345002' })
    expect(titles(visibleVaults([a, b], [], { orderType: 'createdAt', groupView: false }, '-1', '', true))).toEqual([
      'b',
      'a',
    ])
  })

  // Texts of different precision, and texts with a zone among them, still order by the time they name.
  it.each([
    [
      'fractions of any length',
      ['2024-05-06T10:11:12', '2024-05-06T10:11:12.5', '2024-05-06T10:11:12.45', '2024-05-06T10:11:13.001'],
    ],
    [
      'a zone among local times',
      ['2024-05-06T10:11:12.000', '2024-05-06T10:11:13.000', '2024-05-06 10:11:14', '2999-01-01T00:00:00Z'],
    ],
  ])('orders by time: %s', (_name, times) => {
    const list = times.map((createdAt, i) => vaultFromJson({ title: String(i), createdAt }))
    const expected = [...list].sort((x, y) => timeKey(y.createdAt) - timeKey(x.createdAt)).map((v) => v.title)
    expect(titles(visibleVaults(list, [], { orderType: 'createdAt', groupView: false }, '-1', '', true))).toEqual(
      expected,
    )
  })

  it('groups by the category list and puts pinned entries first', () => {
    const categories = seedCategories()
    const [social, travel] = categories
    const list = [
      vault('t-travel', travel.id),
      vault('s-social', social.id),
      vault('u-none', '0'),
      vault('z-pinned-travel', travel.id, [], true),
      vault('x-lost', 'no-such-category'),
    ]
    expect(titles(visibleVaults(list, categories, { orderType: 'title', groupView: true }, '-1', '', true))).toEqual([
      'z-pinned-travel',
      'u-none',
      's-social',
      't-travel',
    ])
    expect(titles(visibleVaults(list, categories, { orderType: 'title', groupView: false }, '-1', '', true))).toEqual([
      'z-pinned-travel',
      's-social',
      't-travel',
      'u-none',
      'x-lost',
    ])
    expect(
      titles(visibleVaults(list, categories, { orderType: 'title', groupView: true }, travel.id, '', true)),
    ).toEqual(['z-pinned-travel', 't-travel'])
  })

  it('counts per category follow the keyword', () => {
    const [social] = seedCategories()
    const list = [vault('alpha', social.id), vault('beta', social.id), vault('alps')]
    expect(categoryCounts(list, '').get(social.id)).toBe(2)
    expect(categoryCounts(list, '').get('-1')).toBe(3)
    const counts = categoryCounts(list, 'al')
    expect([counts.get(social.id), counts.get('0'), counts.get('-1')]).toEqual([1, 1, 2])
  })
})

describe('categories', () => {
  it('lists the fixed entries first, then by order with ties in stored order', () => {
    const a = categoryFromJson({ name: 'a', order: 2 })
    const b = categoryFromJson({ name: 'b', order: 1 })
    const c = categoryFromJson({ name: 'c', order: 1 })
    const child = categoryFromJson({ name: 'child', order: 0, pid: a.id })
    expect(categoryList([a, b, c, child]).map((x) => x.name)).toEqual(['全部密码', '未分类', 'b', 'c', 'a'])
  })

  it('gives a new category the next order', () => {
    expect(nextCategoryOrder(seedCategories())).toBe(8)
    expect(nextCategoryOrder([])).toBe(1)
  })

  it.each([
    ['last before the first', 7, 0, 'before', ['工具', '社交', '出行', '财务', '购物', '娱乐', '生活', '游戏']],
    ['first after the third', 0, 2, 'after', ['出行', '财务', '社交', '购物', '娱乐', '生活', '游戏', '工具']],
    ['onto itself', 3, 3, 'after', defaults],
  ] as const)('moves: %s', (_name, dragged, target, side, expected) => {
    const categories = seedCategories()
    moveCategory(categories, categories[dragged], categories[target], side)
    const now = categoryList(categories).slice(2)
    expect(now.map((c) => c.name)).toEqual(expected)
    now.forEach((c, i) => expect(c.order).toBe(i))
  })

  it('never moves the fixed entries', () => {
    const categories = seedCategories()
    const list = categoryList(categories)
    expect(moveCategory(categories, list[0], list[3], 'before')).toEqual([])
    expect(categoryList(categories)).toEqual(list)
  })
})
