// How the stored entries become the list the screens show; the same rules as the desktop's vault list.
import { allCategory, noCategory, timeKey, type Category, type Setting, type Vault } from './records'

// The two fixed entries, then the top-level categories by order (equal orders keep their stored order).
export function categoryList(categories: Category[]): Category[] {
  const top = categories
    .map((c, i) => ({ c, i }))
    .filter(({ c }) => c.pid === null || c.pid === undefined)
    .sort((a, b) => a.c.order - b.c.order || a.i - b.i)
    .map(({ c }) => c)
  return [allCategory, noCategory, ...top]
}

export function findCategory(categories: Category[], id: string): Category | undefined {
  if (id === allCategory.id) return allCategory
  if (id === noCategory.id) return noCategory
  return categories.find((c) => c.id === id)
}

export function normaliseKeyword(keyword: string): string {
  return keyword.trim().toLowerCase()
}

export function matchesKeyword(vault: Vault, q: string): boolean {
  if (!q) return true
  if (vault.title.toLowerCase().includes(q)) return true
  return vault.items.some((item) => item.username.toLowerCase().includes(q))
}

const plainTime = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?$/

// Code-unit order, no locale collation ("B" before "a").
function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0
}

export function visibleVaults(
  vaults: Vault[],
  categories: Category[],
  setting: Pick<Setting, 'orderType' | 'groupView'> | undefined,
  categoryId: string,
  keyword: string,
  sorted: boolean,
): Vault[] {
  const q = normaliseKeyword(keyword)
  let list = vaults.filter((v) => (categoryId === '-1' || v.category === categoryId) && matchesKeyword(v, q))
  if (!sorted) return list
  const orderType = setting?.orderType ?? 'createdAt'
  const groupView = setting?.groupView ?? true
  // Array.prototype.sort is stable: ties keep the collection order.
  if (orderType === 'title') list.sort((a, b) => compareCodeUnits(a.title, b.title))
  else if (orderType === 'createdAt' || orderType === 'updatedAt') {
    // Local times written the program's way order as their texts do (wall-clock time only ever maps forward),
    // which saves reading 10,000 dates; any other form is read as a date.
    if (list.every((v) => plainTime.test(v[orderType])))
      list.sort((a, b) => compareCodeUnits(b[orderType], a[orderType]))
    else {
      const keys = new Map(list.map((v) => [v, timeKey(v[orderType])]))
      list.sort((a, b) => keys.get(b)! - keys.get(a)!)
    }
  }
  if (groupView) {
    const rank = new Map(categoryList(categories).map((c, i) => [c.id, i]))
    list = list.filter((v) => rank.has(v.category))
    list.sort((a, b) => rank.get(a.category)! - rank.get(b.category)!)
  }
  return [...list.filter((v) => v.onTop), ...list.filter((v) => !v.onTop)]
}

// How many entries of each category id pass the keyword; under "-1" how many pass at all.
export function categoryCounts(vaults: Vault[], keyword: string): Map<string, number> {
  const q = normaliseKeyword(keyword)
  const counts = new Map<string, number>()
  let all = 0
  for (const v of vaults) {
    if (!matchesKeyword(v, q)) continue
    ++all
    counts.set(v.category, (counts.get(v.category) ?? 0) + 1)
  }
  counts.set('-1', all)
  return counts
}

// One more than the largest order of the category list (so at least 1).
export function nextCategoryOrder(categories: Category[]): number {
  return Math.max(...categoryList(categories).map((c) => c.order)) + 1
}

// The dragged category goes before or after the target; every category gets its new position as order.
export function moveCategory(
  categories: Category[],
  dragged: Category,
  target: Category,
  side: 'before' | 'after',
): Category[] {
  const list = categoryList(categories).slice(2)
  // The fixed entries never move, and a drop onto itself changes nothing.
  if (!list.includes(dragged) || !list.includes(target)) return []
  if (dragged === target) return list
  if (dragged.pid === target.pid) {
    const at = list.indexOf(dragged)
    if (at >= 0) list.splice(at, 1)
  }
  const i = list.indexOf(target)
  dragged.pid = target.pid
  list.splice(side === 'before' ? i : i + 1, 0, dragged)
  list.forEach((c, position) => (c.order = position))
  return list
}
