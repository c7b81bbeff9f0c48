import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { visibleVaults } from '../src/lib/listRules'
import { categoryFromJson, vaultFromJson, type Category } from '../src/lib/records'

// The list rules' cases that the desktop's tests read too (see the file's "about").
interface Entry {
  title: string
  category?: string
  onTop?: boolean
  users?: string[]
  remark?: string
  content?: string
  createdAt: string
  updatedAt?: string
}
interface Case {
  name: string
  orderType: string
  groupView?: boolean
  category?: string
  search?: string
  sorted?: boolean
  expected: string[]
}
interface Group {
  name: string
  vaults: Entry[]
  cases: Case[]
}
const { groups } = JSON.parse(
  readFileSync(new URL('../../tests/support/list-cases.json', import.meta.url), 'utf8'),
) as { groups: Group[] }

const defaults = ['社交', '出行', '财务', '购物', '娱乐', '生活', '游戏', '工具']

function categoryId(categories: Category[], name: string | undefined): string {
  if (name === undefined) return '-1'
  if (name === '') return '0'
  return categories.find((c) => c.name === name)?.id ?? 'lost'
}

describe.each(groups)('list rules: $name', (group) => {
  it.each(group.cases)('$name', (rule) => {
    const categories = defaults.map((name, order) => categoryFromJson({ name, order, color: 0xff3f51b5 }))
    const list = group.vaults.map((entry) =>
      vaultFromJson({
        id: entry.title,
        title: entry.title,
        category: entry.category === undefined ? '0' : categoryId(categories, entry.category),
        onTop: entry.onTop ?? false,
        content: entry.content ?? '',
        items: (entry.users ?? []).map((username) => ({ username, password: ['pw'], remark: entry.remark ?? '' })),
        createdAt: entry.createdAt,
        updatedAt: entry.updatedAt ?? entry.createdAt,
      }),
    )
    const setting = { orderType: rule.orderType, groupView: rule.groupView ?? false }
    const shown = visibleVaults(
      list,
      categories,
      setting,
      categoryId(categories, rule.category),
      rule.search ?? '',
      rule.sorted ?? true,
    )
    expect(shown.map((v) => v.title)).toEqual(rule.expected)
  })
})
