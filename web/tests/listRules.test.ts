import { describe, expect, it } from 'vitest'
import { categoryCounts, categoryList, moveCategory, nextCategoryOrder } from '../src/lib/listRules'
import { categoryFromJson, vaultFromJson, type Category, type Vault } from '../src/lib/records'

// Counts and the category list over the eight default categories; the visible list's cases are shared with the
// desktop's tests (listCases.test.ts).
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

describe('visible list', () => {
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
