import { describe, expect, it } from 'vitest'
import { vaultFromJson, withUploaded } from '../src/lib/records'

// A list's entries are read in place: the object read becomes the entry, with the desktop's defaults filled in and
// members this version does not know kept, so that they go back to the server unchanged.
describe('reading an entry', () => {
  it('checks and completes the object itself', () => {
    const item = { username: 'me', password: ['a', 'b'] }
    const read = { id: 'v1', title: '邮箱', items: [item], future: { kept: true } }
    const vault = vaultFromJson(read)
    expect(vault).toBe(read)
    expect(vault.items[0]).toBe(item)
    expect(vault).toMatchObject({
      loaded: true,
      content: '',
      attachments: [],
      category: '0',
      onTop: false,
      lazyFields: '',
      future: { kept: true },
    })
    expect(vault.items[0]).toMatchObject({ username: 'me', password: ['a', 'b'], remark: '' })
    expect(vault.items[0].id).toMatch(/^[\w-]+$/)
    expect(vault.createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}$/)
    expect(vaultFromJson({ items: [{}] }).items[0].password).toEqual([''])
  })

  it.each([
    [{ title: 7 }, '"title" is not a text'],
    [{ onTop: 'yes' }, '"onTop" is not a boolean'],
    [{ attachments: ['a', 1] }, '"attachments" is not a list of texts'],
    [{ items: {} }, '"items" is not a list'],
    [{ items: [null] }, 'an element of "items" is not an object'],
    [{ items: [{ password: 'p' }] }, '"password" is not a list of texts'],
  ])('refuses %j', (record, message) => {
    expect(() => vaultFromJson(record as Record<string, unknown>)).toThrow(message)
  })
})

// An upload's name joins the list as the list is when the upload ends, once and at the end.
describe('withUploaded', () => {
  it.each([
    [[], 'a.txt', ['a.txt']],
    [['b.txt'], 'a.txt', ['b.txt', 'a.txt']],
    [['a.txt', 'b.txt'], 'a.txt', ['b.txt', 'a.txt']],
    [['a.txt', 'c.txt', 'a.txt'], 'a.txt', ['c.txt', 'a.txt']],
  ])('%j + %s', (names, name, expected) => {
    expect(withUploaded(names, name)).toEqual(expected)
  })
})
