// End-to-end tests of the browser client: Debian's Chromium, driven by playwright-core, against the real
// `zava --serve` on loopback with a scratch HOME. Usage: node e2e/run.mjs ZAVA_BINARY
// With SCREENSHOTS=folder it also saves screenshots of every screen at desktop width and at 390 px.
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { Vault, browserPath, password, until } from './harness.mjs'

const zava = process.argv[2]
if (!zava) {
  console.error('usage: node e2e/run.mjs ZAVA_BINARY')
  process.exit(2)
}
const shots = process.env.SCREENSHOTS

const vault = await Vault.create(zava)
const { origin, data } = vault
const storedVaults = () => vault.vaults()
const api = (...args) => vault.api(...args)
const startServer = () => vault.start()
const stopServer = () => vault.stop()

const palette = [
  ['社交', 0xff3f51b5],
  ['出行', 0xff2196f3],
  ['财务', 0xff00bcd4],
  ['购物', 0xfff44336],
]
palette.forEach(([name, color], order) =>
  vault.insert('category', { id: `cat${order}`, pid: null, name, color, order }),
)
vault.insert('vault', {
  id: 'welcome',
  title: '欢迎您使用青梧密码',
  content: '保存最重要密码的最好方式永远是记在心里',
  category: '0',
  onTop: true,
  attachments: [],
  items: [
    {
      id: 'item1',
      username: '青梧互联',
      password: [password],
      remark: '这是您青梧互联的登录密码，您可以在设置中进行更改',
    },
  ],
})
vault.insert('vault', {
  id: 'mail',
  title: '邮箱',
  category: 'cat0',
  items: [{ id: 'i2', username: 'me@example.org', password: ['', 'Mail#2024'] }],
  createdAt: '2026-01-03T08:00:00.000',
})
vault.insert('vault', {
  id: 'bank',
  title: '银行',
  category: 'cat2',
  items: [{ id: 'i3', username: '6222 0000', password: ['852456'] }],
  createdAt: '2025-11-03T08:00:00.000',
})

function expect(condition, text) {
  if (!condition) throw new Error(text)
}

let failures = 0
let currentPage = null
let entryId = ''
async function step(name, body) {
  try {
    await body()
    console.log(`ok   ${name}`)
  } catch (error) {
    ++failures
    console.log(`FAIL ${name}: ${error.stack ?? error}`)
    // What the page showed when the step failed.
    mkdirSync(new URL('output', import.meta.url), { recursive: true })
    await currentPage
      ?.screenshot({ path: new URL(`output/failure-${failures}.png`, import.meta.url).pathname })
      .catch(() => {})
  }
}

let browser
try {
  await startServer()
  const trust = vault.secure ? [`--ignore-certificate-errors-spki-list=${vault.spkiHash()}`] : []
  browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox', ...trust] })
  const context = await browser.newContext({
    locale: 'zh-CN',
    acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
  })
  const page = await context.newPage()
  currentPage = page
  page.on('pageerror', (e) => console.log(`page error: ${e}`))
  page.on('console', (m) => m.type() === 'error' && console.log(`console: ${m.text()}`))
  // The page runs under a strict Content-Security-Policy: anything it blocks fails the run, in the page (its
  // event, and Chromium's own "Refused to ..." messages) and in its workers (their event). The policy allows
  // no WebAssembly: a live worker must be refused it, which shows that the policy reaches the workers too.
  const violations = []
  const workerChecks = []
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) =>
      console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI} ${e.sample}`),
    )
  })
  page.on('console', (m) => /Content Security Policy|CSP violation/.test(m.text()) && violations.push(m.text()))
  page.on('worker', (worker) => {
    workerChecks.push(
      worker
        .evaluate(() => {
          self.addEventListener('securitypolicyviolation', (e) =>
            console.error(`CSP violation in a worker: ${e.violatedDirective} ${e.blockedURI} ${e.sample}`),
          )
          try {
            new WebAssembly.Module(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]))
            return 'compiled'
          } catch {
            return 'refused'
          }
        })
        // A worker of a page being left may be gone before it answers.
        .catch(() => 'closed'),
    )
  })
  // The page at rest: a frame drawn since the last change and no transition or finite animation still running
  // (a spinner turns for ever and does not count).
  const atRest = () =>
    page.waitForFunction(
      () =>
        document
          .getAnimations()
          .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
      null,
      { polling: 'raf' },
    )
  const shot = async (name) => {
    if (!shots) return
    mkdirSync(shots, { recursive: true })
    await atRest()
    await page.screenshot({ path: join(shots, `${name}-desktop.png`) })
    await page.setViewportSize({ width: 390, height: 844 })
    await atRest()
    await page.screenshot({ path: join(shots, `${name}-390.png`) })
    await page.setViewportSize({ width: 1280, height: 800 })
    await atRest()
  }

  await step('the login page refuses a wrong password and accepts the right one', async () => {
    const response = await page.goto(origin + '/')
    const policy = response.headers()['content-security-policy'] ?? ''
    expect(/script-src 'sha256-/.test(policy) && /frame-ancestors 'none'/.test(policy), `the page's policy: ${policy}`)
    await page.fill('input[name=password]', '111111')
    await shot('login')
    await page.click('button[type=submit]')
    await page.getByText('密码不正确').waitFor()
    await page.fill('input[name=password]', password)
    await page.click('button[type=submit]')
    await page.locator('[data-test=vault-card]').first().waitFor()
    const titles = await page.locator('[data-test=vault-card] .card-title').allInnerTexts()
    // Pinned first, then grouped: uncategorised, 社交, 财务.
    expect(JSON.stringify(titles) === JSON.stringify(['欢迎您使用青梧密码', '邮箱', '银行']), `list: ${titles}`)
    await shot('list')
  })

  await step('searching filters by title and user name', async () => {
    await page.fill('[data-test=search]', '  ME@EXAMPLE ')
    await until('one card', async () => (await page.locator('[data-test=vault-card]').count()) === 1)
    await page.fill('[data-test=search]', '')
  })

  await step('a new entry with an account reaches the server database, and so does an edit', async () => {
    await page.click('[data-test=add-vault]')
    await page.locator('[data-test=entry-page]').waitFor()
    await page.fill('[data-test=title]', '端到端条目')
    await page.fill('[data-test=content]', '备注内容')
    await page.click('[data-test=add-account]')
    await page.fill('[data-test=edit-username]', 'e2e-user')
    // The strength bar as the password is typed.
    for (const [typed, level, reason] of [
      ['abc', '0', '太短'],
      ['password', '0', '常见密码'],
      ['e2e-user', '0', '与用户名相同'],
      ['dragon2024', '1', '可在 1 天内被破解'],
      ['purplecow77', '2', '可在 1 天内被破解'],
      ['maple#river', '3', '可在 1 天内被破解'],
      ['xK9#mQ2$vL7!', '4', '很强'],
    ]) {
      await page.fill('[data-test=edit-password]', typed)
      await until(
        `the verdict on ${typed}`,
        async () =>
          (await page.getAttribute('[data-test=strength]', 'data-level')) === level &&
          (await page.innerText('[data-test=strength-text]')).replace(/[0-9]+/, '1') === reason,
      )
      await shot(`strength-${level}-${reason === '很强' ? 'strong' : typed.length}`)
    }
    await page.click('[data-test=generate]')
    expect(/^.{12}$/.test(await page.inputValue('[data-test=edit-password]')), 'the classic form by default')
    // The generator's options: a passphrase taken into the field, then the classic form chosen again.
    await page.click('[data-test=generator-options]')
    await page.click('[data-test=mode-passphrase]')
    await page.click('[data-test=add-digit]')
    await shot('generator-passphrase')
    await page.locator('[data-test=generator-sheet]').getByRole('button', { name: '使用' }).click()
    const phrase = await page.inputValue('[data-test=edit-password]')
    expect(/^[a-z]+[0-9]?(-[a-z]+[0-9]?){4}$/.test(phrase) && /[0-9]/.test(phrase), `passphrase ${phrase}`)
    await page.click('[data-test=generator-options]')
    await page.click('[data-test=mode-characters]')
    await page.click('[data-test=no-look-alikes]')
    await shot('generator-characters')
    await page.click('[data-test=mode-classic]')
    await page.locator('[data-test=generator-sheet]').getByRole('button', { name: '使用' }).click()
    await page.click('[data-test=generate]')
    const generated = await page.inputValue('[data-test=edit-password]')
    expect(/^.{12}$/.test(generated), `generated ${generated}`)
    await page.getByRole('button', { name: '确定' }).click()
    let stored
    await until('the entry in the database', () => {
      stored = storedVaults().find((v) => v.title === '端到端条目')
      return stored && stored.items.length === 1
    })
    entryId = stored.id
    expect(stored.content === '备注内容' && stored.category === '0', JSON.stringify(stored))
    expect(stored.items[0].username === 'e2e-user', 'user name')
    expect(JSON.stringify(stored.items[0].password) === JSON.stringify(['', generated]), 'password history')
    await page.fill('[data-test=title]', '端到端条目（改）')
    await until('the edit in the database', () =>
      storedVaults().some((v) => v.id === stored.id && v.title === '端到端条目（改）'),
    )
    await page.click('[data-test=toggle-password]')
    expect((await page.inputValue('[data-test=password]')) === generated, 'password shown')
    // A changed password joins the history and shows on the card.
    await page.click('[data-test=edit-account]')
    await page.fill('[data-test=edit-password]', 'abc-123')
    await page.getByRole('button', { name: '确定' }).click()
    await until(
      'the new password on the card',
      async () => (await page.inputValue('[data-test=password]')) === 'abc-123',
      5000,
    )
    await until(
      'the history in the database',
      () =>
        JSON.stringify(storedVaults().find((v) => v.id === entryId).items[0].password) ===
        JSON.stringify(['', generated, 'abc-123']),
    )
    await shot('entry')
  })

  await step('a change through /api arrives live', async () => {
    const answer = await api('put', 'vault', {
      id: 'fromapi',
      title: '来自接口的条目',
      category: 'cat1',
      items: [],
      createdAt: '2026-02-01T10:00:00.000',
      updatedAt: '2026-02-01T10:00:00.000',
    })
    expect(answer.success, JSON.stringify(answer))
    await page.getByText('来自接口的条目').waitFor({ timeout: 5000 })
    // A change to the open entry shows on its page at once.
    const open = storedVaults().find((v) => v.id === entryId)
    expect((await api('put', 'vault', { ...open, title: '接口改名' })).success, 'put of the open entry')
    await until(
      'the new title on the page',
      async () => (await page.inputValue('[data-test=title]')) === '接口改名',
      5000,
    )
    await page.fill('[data-test=title]', '端到端条目（改）')
    await api('delete', 'vault', 'fromapi')
    await until('the entry gone', async () => (await page.getByText('来自接口的条目').count()) === 0, 5000)
  })

  const content = Buffer.alloc(1300 * 1024)
  for (let i = 0; i < content.length; ++i) content[i] = (i * 31 + (i >> 8)) & 255
  await step('an attachment is uploaded in blocks, downloaded and removed', async () => {
    await page.click('[data-test=attachments]')
    await page.setInputFiles('[data-test=file-input]', {
      name: '附件 one.bin',
      mimeType: 'application/octet-stream',
      buffer: content,
    })
    await page.locator('[data-test=attachment-row]').waitFor()
    const entry = storedVaults().find((v) => v.id === entryId)
    await until(
      'the attachment stored',
      () => storedVaults().find((v) => v.id === entry.id).attachments[0] === '附件 one.bin',
    )
    const onDisk = readFileSync(join(data, 'uploads', entry.id, '附件 one.bin'))
    expect(onDisk.equals(content), `stored ${onDisk.length} bytes`)
    await shot('attachments')
    // The download link, fetched by the page itself: the file's bytes, marked for saving.
    const href = await page.getAttribute('[data-test=download]', 'href')
    const fetched = await page.evaluate(async (url) => {
      const answer = await fetch(url)
      const bytes = new Uint8Array(await answer.arrayBuffer())
      let binary = ''
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
      return { type: answer.headers.get('content-type'), body: btoa(binary) }
    }, href)
    expect(fetched.type === 'application/octet-stream', `content type ${fetched.type}`)
    expect(Buffer.from(fetched.body, 'base64').equals(content), 'downloaded bytes differ')
    await page.click('[data-test=remove-attachment]')
    await page.getByRole('button', { name: '确定' }).click()
    await until('the file removed', () => {
      try {
        readFileSync(join(data, 'uploads', entry.id, '附件 one.bin'))
        return false
      } catch {
        return true
      }
    })
    await page.click('[data-test=close-attachments]')
  })

  await step('categories are added, renamed, recoloured and deleted', async () => {
    const stored = () =>
      vault
        .sql("SELECT value FROM store WHERE type='category'")
        .trim()
        .split('\n')
        .map((l) => JSON.parse(l))
    await page.click('[data-test=edit-categories]')
    await page.click('[data-test=add-category]')
    await page.fill('[data-test=category-name]', '测试分类')
    await page.locator('.swatch').nth(8).click()
    await page.getByRole('button', { name: '确定' }).click()
    let made
    await until('the new category stored', () => (made = stored().find((c) => c.name === '测试分类')))
    expect(made.order === 4 && made.color === 0xffff9800, JSON.stringify(made))
    await page.locator('[data-test=category-row]', { hasText: '测试分类' }).click()
    await page.fill('[data-test=category-name]', '改名分类')
    await page.locator('.swatch').nth(8).click() // the chosen colour again: back to the default grey
    await page.getByRole('button', { name: '确定' }).click()
    await until('the rename stored', () =>
      stored().some((c) => c.id === made.id && c.name === '改名分类' && c.color === 0xffcccccc),
    )
    await page.locator('[data-test=category-row]', { hasText: '改名分类' }).click()
    await page.locator('.sheet-head .danger-text').click()
    await page.getByText('确认删除此分类及其中密码？').waitFor()
    await page.getByRole('button', { name: '确定' }).click()
    await until('the category deleted', () => !stored().some((c) => c.id === made.id))
    await page.click('[data-test=edit-categories]')
  })

  const stored = (id) => storedVaults().find((v) => v.id === id)
  // Drags a card sideways with the mouse, as a finger would, until its actions show.
  async function swipe(title) {
    // Where the card is once the layout has settled (after a change of the window's size, say).
    await atRest()
    const box = await page.locator('[data-test=vault-card]', { hasText: title }).boundingBox()
    await page.mouse.move(box.x + box.width - 20, box.y + 16)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width - 120, box.y + 18, { steps: 6 })
    await page.mouse.move(box.x + box.width - 200, box.y + 18, { steps: 4 })
    await page.mouse.up()
    return page.locator('.swipe-row', { hasText: title })
  }

  await step('swipe actions pin an entry and move it, and the changes reach the database', async () => {
    // The open entry would cover the list in the narrow screenshots: closed through its back button.
    await page.setViewportSize({ width: 390, height: 844 })
    await page.click('[data-test=back]')
    await page.setViewportSize({ width: 1280, height: 800 })
    const row = await swipe('邮箱')
    await shot('swipe')
    await row.locator('[data-test=swipe-pin]').click()
    await until('mail pinned in the database', () => stored('mail').onTop === true)
    await (await swipe('邮箱')).locator('[data-test=swipe-move]').click()
    await page.locator('[data-test=move-sheet]').waitFor()
    await shot('move')
    // Confirmed without a choice: "未分类".
    await page.getByRole('button', { name: '确定' }).click()
    await until('mail uncategorised in the database', () => stored('mail').category === '0')
    // The right mouse button shows the actions too; deleting asks first.
    await page.locator('[data-test=vault-card]', { hasText: '银行' }).click({ button: 'right' })
    await page.locator('.swipe-row', { hasText: '银行' }).locator('[data-test=swipe-delete]').click()
    await page.getByText('确认删除此密码？').waitFor()
    await page.getByRole('button', { name: '取消' }).click()
    expect(stored('bank'), 'bank deleted although the deletion was cancelled')
  })

  await step('batch operations move and delete the selected entries in the database', async () => {
    for (const [id, title] of [
      ['batch1', '批量一'],
      ['batch2', '批量二'],
    ])
      await api('put', 'vault', {
        id,
        title,
        category: '0',
        items: [],
        createdAt: '2026-02-01T10:00:00.000',
        updatedAt: '2026-02-01T10:00:00.000',
      })
    await page.getByText('批量二').waitFor({ timeout: 5000 })
    await page.click('[data-test=more]')
    await page.click('[data-test=start-selecting]')
    expect(await page.isDisabled('[data-test=batch-move]'), 'move enabled with nothing selected')
    await page.locator('[data-test=vault-card]', { hasText: '批量一' }).click()
    await page.locator('[data-test=vault-card]', { hasText: '批量二' }).click()
    await page.getByText('2 密码已选中').waitFor()
    await shot('batch')
    await page.click('[data-test=batch-move]')
    await page.locator('[data-test=move-row]', { hasText: '财务' }).click()
    await page.getByRole('button', { name: '确定' }).click()
    await until(
      'both moved in the database',
      () => stored('batch1')?.category === 'cat2' && stored('batch2')?.category === 'cat2',
    )
    await page.locator('[data-test=add-vault]').waitFor() // selection mode has ended
    await page.click('[data-test=more]')
    await page.click('[data-test=start-selecting]')
    await page.click('[data-test=batch-all]')
    const all = await page.locator('[data-test=vault-card]').count()
    await page.getByText(`${all} 密码已选中`).waitFor()
    expect((await page.innerText('[data-test=batch-all]')).includes('取消全选'), 'label after selecting all')
    await page.click('[data-test=batch-all]')
    await page.getByText('0 密码已选中').waitFor()
    await page.locator('[data-test=vault-card]', { hasText: '批量一' }).click()
    await page.locator('[data-test=vault-card]', { hasText: '批量二' }).click()
    await page.click('[data-test=batch-delete]')
    await page.getByText('确认删除选中密码？').waitFor()
    await page.getByRole('button', { name: '确定' }).click()
    await until('both deleted in the database', () => !stored('batch1') && !stored('batch2'))
    expect(stored('bank') && stored('mail'), 'an entry that was not selected was deleted')
    await page.locator('[data-test=add-vault]').waitFor()
  })

  await step('a sound attachment plays in place; a name in capitals stays a file', async () => {
    // Three seconds of silence as an 8 kHz, 8-bit WAV file.
    const samples = 8000 * 3
    const wav = Buffer.alloc(44 + samples, 128)
    wav.write('RIFF', 0)
    wav.writeUInt32LE(36 + samples, 4)
    wav.write('WAVEfmt ', 8)
    wav.writeUInt32LE(16, 16)
    wav.writeUInt16LE(1, 20)
    wav.writeUInt16LE(1, 22)
    wav.writeUInt32LE(8000, 24)
    wav.writeUInt32LE(8000, 28)
    wav.writeUInt16LE(1, 32)
    wav.writeUInt16LE(8, 34)
    wav.write('data', 36)
    wav.writeUInt32LE(samples, 40)
    await page.locator('[data-test=vault-card]', { hasText: '端到端条目' }).click()
    await page.click('[data-test=attachments]')
    for (const name of ['song.wav', 'LOUD.MP3']) {
      await page.setInputFiles('[data-test=file-input]', { name, mimeType: 'audio/wav', buffer: wav })
      await until(`${name} stored`, () => stored(entryId).attachments.includes(name))
    }
    await page.locator('[data-test=audio-label]', { hasText: 'song' }).waitFor()
    expect((await page.locator('[data-test=audio-row]').count()) === 1, 'LOUD.MP3 got a player')
    await page.locator('[data-test=attachment-name]', { hasText: 'LOUD.MP3' }).waitFor()
    // The length comes from the file the server hands out.
    await until('the length shown', async () => (await page.innerText('[data-test=audio-time]')) === '0:00:03', 5000)
    await shot('audio')
    await page.click('[data-test=close-attachments]')
  })

  await step('an upload joins the list as it is when it ends; a refused one says so and adds nothing', async () => {
    await page.locator('[data-test=vault-card]', { hasText: '端到端条目' }).click()
    await page.click('[data-test=attachments]')
    // The upload is held at the server's door while another device adds a file of its own.
    let letThrough
    const held = new Promise((resolve) => (letThrough = resolve))
    let arrived
    const reached = new Promise((resolve) => (arrived = resolve))
    const hold = async (route) => {
      arrived()
      await held
      await route.continue()
    }
    await page.route('**/file/upload*', hold)
    await page.setInputFiles('[data-test=file-input]', {
      name: 'late.txt',
      mimeType: 'text/plain',
      buffer: Buffer.from('late'),
    })
    await reached
    const before = stored(entryId)
    await api('put', 'vault', { ...before, attachments: [...before.attachments, 'other-device.txt'] })
    await page.locator('[data-test=attachment-name]', { hasText: 'other-device.txt' }).waitFor({ timeout: 5000 })
    letThrough()
    await until('both names stored', () => {
      const names = stored(entryId).attachments
      return names.includes('late.txt') && names.includes('other-device.txt')
    })
    await page.unroute('**/file/upload*', hold)

    const refuse = (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'disk full' })
    await page.route('**/file/upload*', refuse)
    await page.setInputFiles('[data-test=file-input]', {
      name: 'refused.txt',
      mimeType: 'text/plain',
      buffer: Buffer.from('no'),
    })
    await page.getByText('上传失败，请稍后重试').waitFor({ timeout: 5000 })
    await shot('upload-failed')
    expect(!stored(entryId).attachments.includes('refused.txt'), 'a refused upload was added to the entry')
    expect(
      (await page.locator('[data-test=attachment-name]', { hasText: 'refused.txt' }).count()) === 0,
      'a refused upload is listed',
    )
    await page.unroute('**/file/upload*', refuse)
    await page.click('[data-test=close-attachments]')
  })

  await step('a write the server refuses says so and stays on screen', async () => {
    const refuse = (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'refused' })
    await page.route('**/api/*/vault/put', refuse)
    const storedTitle = stored(entryId).title
    await page.fill('[data-test=title]', '未能保存的标题')
    await page.getByText('保存失败，请稍后重试').waitFor({ timeout: 5000 })
    await shot('write-failed')
    expect((await page.inputValue('[data-test=title]')) === '未能保存的标题', 'the refused edit left the screen')
    expect(stored(entryId).title === storedTitle, 'a refused write reached the database')
    await page.unroute('**/api/*/vault/put', refuse)
    // Typed again once the server takes it: stored.
    await page.fill('[data-test=title]', storedTitle)
    await until('the title stored again', () => stored(entryId).title === storedTitle)
  })

  await step('a lost connection shows the notice and the client reconnects by itself', async () => {
    await stopServer()
    await page.locator('[data-test=offline]').waitFor({ timeout: 15000 })
    await page.getByText('连接断开，尝试重连中...').waitFor()
    await shot('offline') // once the notice has faded in
    await startServer()
    await page.locator('[data-test=offline]').waitFor({ state: 'detached', timeout: 15000 })
    // The restarted server's chain starts afresh: the client reloads and still follows it live.
    await api('put', 'vault', {
      id: 'after',
      title: '重连之后',
      category: '0',
      items: [],
      createdAt: '2026-02-01T10:00:00.000',
      updatedAt: '2026-02-01T10:00:00.000',
    })
    await page.getByText('重连之后').waitFor({ timeout: 5000 })
  })

  await step(
    'a reloaded tab starts from the calls its head script made, and follows and writes as before',
    async () => {
      const loads = []
      const onRequest = (r) => r.url().endsWith('/vault/load') && loads.push(r.url())
      page.on('request', onRequest)
      await page.reload()
      await page.getByText('重连之后').waitFor({ timeout: 15000 })
      page.off('request', onRequest)
      expect(await page.evaluate(() => window.zavaBoot?.first !== null), 'the head script made the first calls')
      // Asked for once, by the worker: the application took that answer over.
      expect(loads.length === 1, `the list was asked for once, not ${loads.length} times`)
      const ownLoads = await page.evaluate(
        () => performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/vault/load')).length,
      )
      expect(ownLoads === 0, 'the page itself did not ask for the list')
      await api('put', 'vault', {
        id: 'reloaded',
        title: '重新载入之后',
        category: '0',
        items: [],
        createdAt: '2026-02-02T10:00:00.000',
        updatedAt: '2026-02-02T10:00:00.000',
      })
      await page.getByText('重新载入之后').waitFor({ timeout: 5000 })
      await page.locator('[data-test=vault-card]', { hasText: '重新载入之后' }).click()
      await page.fill('[data-test=title]', '重新载入之后（改）')
      await until('the edit in the database', () =>
        storedVaults().some((v) => v.id === 'reloaded' && v.title === '重新载入之后（改）'),
      )
    },
  )

  await step('a refused auth code sends the tab back to the login', async () => {
    await page.evaluate(() => sessionStorage.setItem('zava.authCode', '0'.repeat(32)))
    await page.reload()
    await page.locator('input[name=password]').waitFor({ timeout: 15000 })
  })

  await step("nothing was blocked by the page's Content-Security-Policy", async () => {
    const probes = await Promise.all(workerChecks)
    expect(probes.includes('refused'), `no live worker was refused WebAssembly: ${probes.join(', ')}`)
    expect(!probes.includes('compiled'), 'a worker compiled WebAssembly under the page policy')
    // The probe's own refusal is the one violation expected.
    const unexpected = violations.filter((v) => !/WebAssembly|wasm-(unsafe-)?eval/.test(v))
    expect(unexpected.length === 0, unexpected.join('\n'))
  })
} catch (error) {
  ++failures
  console.log(`FAIL set-up: ${error.stack ?? error}`)
} finally {
  await browser?.close()
  await vault.remove()
}
console.log(failures ? `${failures} failed` : 'all passed')
process.exit(failures ? 1 : 0)
