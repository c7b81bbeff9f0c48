// What every screen shares: the connection, the tab's Replica and the view state of the vault screen.
import { reactive, ref, shallowRef, triggerRef } from 'vue'
import { Api, AppException } from './lib/api'
import { decrypt } from './lib/cipher'
import { categoryList, categoryCounts, findCategory, visibleVaults } from './lib/listRules'
import { LiveClient } from './lib/live'
import { dropFirstAnswers, fetchAnswer, takeFirstAnswer } from './lib/offload'
import { tr } from './lib/i18n'
import { newNodeId, type Category, type Vault } from './lib/records'
import { Replica, type Commit } from './lib/replica'

export const api = new Api(location.origin, sessionStorage)
// The node id the head script's first calls went out with, if it made them.
api.nodeId = window.zavaBoot?.first?.nodeId ?? newNodeId()
api.offload = fetchAnswer
api.early = takeFirstAnswer

export const ui = reactive({
  screen: (api.authCode ? 'vault' : 'login') as 'login' | 'vault',
  initialized: false,
  online: true,
  keyword: '',
  currentCategoryId: '-1',
  openVaultId: '' as string,
  toast: '',
  // Selection mode of the list: batch moves and deletions.
  selecting: false,
  selectedIds: [] as string[],
})

// The Replica's lists are plain data; this ref is bumped after every change so that computed views rerun.
export const replicaRef = shallowRef<Replica | null>(null)
// Records are changed in place, so a component given a record redraws by reading this count of changes.
export const revision = ref(0)
let live: LiveClient | null = null
// Pending writes go out before the tab goes away.
addEventListener('pagehide', () => replicaRef.value?.flush())

let toastTimer: ReturnType<typeof setTimeout> | undefined
export function toast(text: string) {
  ui.toast = text
  clearTimeout(toastTimer)
  toastTimer = setTimeout(() => (ui.toast = ''), 2000)
}

export function replica(): Replica {
  const r = replicaRef.value
  if (!r) throw new Error('not connected')
  return r
}

// Any AuthError: back to the login, the stored code forgotten.
export function handleError(error: unknown) {
  if (error instanceof AppException && error.type === 'AuthError') {
    logout()
    return
  }
  console.error(error)
}

// A change the server did not take: said, and left on screen as it was typed.
export function writeFailed(error: unknown) {
  handleError(error)
  if (!(error instanceof AppException && error.type === 'AuthError')) toast(tr('保存失败，请稍后重试'))
}

export function logout() {
  live?.stop()
  live = null
  dropFirstAnswers()
  replicaRef.value = null
  api.authCode = ''
  ui.screen = 'login'
  ui.initialized = false
  ui.online = true
  ui.openVaultId = ''
  stopSelecting()
}

// Opens the vault: the lists are asked for (or taken from the head script's first calls) while the live channel
// connects.
export function startVault(): void {
  const r = new Replica((name, action, params, each) => api.store(name, action, params, each), api.nodeId)
  r.onChange(() => {
    ++revision.value
    triggerRef(replicaRef)
  })
  r.onWriteFailed(writeFailed)
  replicaRef.value = r
  ui.screen = 'vault'
  const loaded = () => {
    performance.mark('zava:loaded')
    ui.initialized = true
  }
  r.load().then(loaded, handleError)
  live = new LiveClient(
    () => {
      const url = new URL(api.origin)
      // A page served over https may only open wss: (the same certificate, already accepted).
      url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:'
      url.pathname = '/ws'
      url.search = new URLSearchParams({ auth_code: api.authCode }).toString()
      return url.toString()
    },
    {
      onOpen: () => {
        performance.mark('zava:live-open')
        ui.online = true
        r.synchronise().then(loaded, handleError)
      },
      onError: () => (ui.online = false),
      onMessage: (text) => {
        try {
          const o = JSON.parse(decrypt(api.origin, text)) as Commit
          r.apply(o).catch(handleError)
        } catch (error) {
          console.error(error)
        }
      },
      onAuthError: () => handleError(new AppException('AuthError', '')),
    },
    async () => api.login(api.authCode),
  )
  live.start()
}

// The views of the lists, recomputed whenever the Replica changes.
export function categories(): Category[] {
  return replicaRef.value?.categories ?? []
}
export function vaults(): Vault[] {
  return replicaRef.value?.vaults ?? []
}
export function orderedCategories() {
  return categoryList(categories())
}
export function shownVaults(): Vault[] {
  const r = replicaRef.value
  if (!r) return []
  return visibleVaults(r.vaults, r.categories, r.setting, ui.currentCategoryId, ui.keyword, true)
}
export function counts() {
  return categoryCounts(vaults(), ui.keyword)
}
export function category(id: string): Category | undefined {
  return findCategory(categories(), id)
}

export function categoryColor(c: Category | undefined, alpha = 1): string {
  if (!c) return `rgba(204,204,204,${alpha})`
  const v = c.color >>> 0
  return `rgba(${(v >> 16) & 255},${(v >> 8) & 255},${v & 255},${alpha})`
}

// The confirmation sheet: one question at a time.
export const question = reactive({ text: '', resolve: null as ((ok: boolean) => void) | null })
export function ask(text: string): Promise<boolean> {
  question.resolve?.(false)
  return new Promise((resolve) => {
    question.text = text
    question.resolve = (ok) => {
      question.text = ''
      question.resolve = null
      resolve(ok)
    }
  })
}

// An entry with its attachments folder, as the desktop deletes one.
export async function deleteVault(vault: Vault) {
  if (ui.openVaultId === vault.id) ui.openVaultId = ''
  try {
    await replica().delete('vault', vault)
  } catch (error) {
    writeFailed(error)
    return
  }
  await api.remove(vault.id, '').catch(handleError)
}

// The program's own image of an empty list, which the server hands out below assets/assets/.
export const emptyImage = 'assets/assets/images/empty_state.png'

export function startSelecting() {
  ui.selectedIds = []
  ui.selecting = true
}

export function stopSelecting() {
  ui.selectedIds = []
  ui.selecting = false
}

export function toggleSelected(id: string) {
  const at = ui.selectedIds.indexOf(id)
  if (at >= 0) ui.selectedIds.splice(at, 1)
  else ui.selectedIds.push(id)
}

// Everything listed, or nothing when everything listed is already selected.
export function selectAllOrNone() {
  const list = shownVaults()
  ui.selectedIds = ui.selectedIds.length === list.length ? [] : list.map((v) => v.id)
}

// The selected entries that still exist, in the order they were selected.
function selectedVaults(): Vault[] {
  const byId = new Map(vaults().map((v) => [v.id, v]))
  return ui.selectedIds.map((id) => byId.get(id)).filter((v): v is Vault => v !== undefined)
}

export async function moveSelected(categoryId: string) {
  const moved = selectedVaults()
  for (const v of moved) v.category = categoryId
  try {
    if (moved.length) await replica().putMany('vault', moved)
  } catch (error) {
    writeFailed(error)
  } finally {
    stopSelecting()
  }
}

export async function deleteSelected() {
  try {
    await Promise.all(selectedVaults().map((v) => deleteVault(v)))
  } finally {
    stopSelecting()
  }
}

export function togglePinned(vault: Vault) {
  vault.onTop = !vault.onTop
  replica().put('vault', vault)
}

export function moveVault(vault: Vault, categoryId: string) {
  vault.category = categoryId
  replica().put('vault', vault)
}
