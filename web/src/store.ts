// What every screen shares: the connection, the tab's Replica and the view state of the vault screen. Made on
// first use (useStore), so that merely importing this module touches neither the page's address nor its storage.
import { computed, getCurrentInstance, reactive, ref, shallowRef, triggerRef, watch, type ComputedRef } from 'vue'
import { Api, AppException } from './lib/api'
import { decrypt } from './lib/cipher'
import { categoryList, categoryCounts, findCategory, visibleVaults } from './lib/listRules'
import { LiveClient } from './lib/live'
import { dropFirstAnswers, fetchAnswer, takeFirstAnswer } from './lib/offload'
import { tr } from './lib/i18n'
import { newNodeId, type Category, type Vault } from './lib/records'
import { Replica, type Commit } from './lib/replica'

// The program's own image of an empty list, which the server hands out below assets/assets/.
export const emptyImage = 'assets/assets/images/empty_state.png'

export function categoryColor(c: Category | undefined, alpha = 1): string {
  if (!c) return `rgba(204,204,204,${alpha})`
  const v = c.color >>> 0
  return `rgba(${(v >> 16) & 255},${(v >> 8) & 255},${v & 255},${alpha})`
}

function makeStore() {
  const api = new Api(location.origin, sessionStorage)
  // The node id the head script's first calls went out with, if it made them.
  api.nodeId = window.zavaBoot?.first?.nodeId ?? newNodeId()
  api.offload = fetchAnswer
  api.early = takeFirstAnswer

  const ui = reactive({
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

  // The Replica's lists are plain data; this ref is triggered after every change so that computed views rerun.
  const replicaRef = shallowRef<Replica | null>(null)
  // Records are changed in place: this count of changes is what a view of them depends on (see useRecords).
  const revision = ref(0)
  let live: LiveClient | null = null
  // Pending writes go out before the tab goes away.
  addEventListener('pagehide', () => replicaRef.value?.flush())

  let toastTimer: ReturnType<typeof setTimeout> | undefined
  function toast(text: string) {
    ui.toast = text
    clearTimeout(toastTimer)
    toastTimer = setTimeout(() => (ui.toast = ''), 2000)
  }

  function replica(): Replica {
    const r = replicaRef.value
    if (!r) throw new Error('not connected')
    return r
  }

  // Any AuthError: back to the login, the stored code forgotten.
  function handleError(error: unknown) {
    if (error instanceof AppException && error.type === 'AuthError') {
      logout()
      return
    }
    console.error(error)
  }

  // A change the server did not take: said, and left on screen as it was typed.
  function writeFailed(error: unknown) {
    handleError(error)
    if (!(error instanceof AppException && error.type === 'AuthError')) toast(tr('保存失败，请稍后重试'))
  }

  function logout() {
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
  function startVault(): void {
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

  // The views of the lists, for computed values that rerun whenever the Replica changes (see useRecords).
  function categories(): Category[] {
    return replicaRef.value?.categories ?? []
  }
  function vaults(): Vault[] {
    return replicaRef.value?.vaults ?? []
  }
  function orderedCategories() {
    return categoryList(categories())
  }
  function shownVaults(): Vault[] {
    const r = replicaRef.value
    if (!r) return []
    return visibleVaults(r.vaults, r.categories, r.setting, ui.currentCategoryId, ui.keyword, true)
  }
  function counts() {
    return categoryCounts(vaults(), ui.keyword)
  }
  function category(id: string): Category | undefined {
    return findCategory(categories(), id)
  }

  // The confirmation sheet: one question at a time.
  const question = reactive({ text: '', resolve: null as ((ok: boolean) => void) | null })
  function ask(text: string): Promise<boolean> {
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
  async function deleteVault(vault: Vault) {
    if (ui.openVaultId === vault.id) ui.openVaultId = ''
    try {
      await replica().delete('vault', vault)
    } catch (error) {
      writeFailed(error)
      return
    }
    await api.remove(vault.id, '').catch(handleError)
  }

  function startSelecting() {
    ui.selectedIds = []
    ui.selecting = true
  }

  function stopSelecting() {
    ui.selectedIds = []
    ui.selecting = false
  }

  function toggleSelected(id: string) {
    const at = ui.selectedIds.indexOf(id)
    if (at >= 0) ui.selectedIds.splice(at, 1)
    else ui.selectedIds.push(id)
  }

  // Everything listed, or nothing when everything listed is already selected.
  function selectAllOrNone() {
    const list = shownVaults()
    ui.selectedIds = ui.selectedIds.length === list.length ? [] : list.map((v) => v.id)
  }

  // The selected entries that still exist, in the order they were selected.
  function selectedVaults(): Vault[] {
    const byId = new Map(vaults().map((v) => [v.id, v]))
    return ui.selectedIds.map((id) => byId.get(id)).filter((v): v is Vault => v !== undefined)
  }

  async function moveSelected(categoryId: string) {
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

  async function deleteSelected() {
    try {
      await Promise.all(selectedVaults().map((v) => deleteVault(v)))
    } finally {
      stopSelecting()
    }
  }

  function togglePinned(vault: Vault) {
    vault.onTop = !vault.onTop
    replica().put('vault', vault)
  }

  function moveVault(vault: Vault, categoryId: string) {
    vault.category = categoryId
    replica().put('vault', vault)
  }

  return {
    api,
    ui,
    question,
    replicaRef,
    revision,
    toast,
    replica,
    handleError,
    logout,
    startVault,
    categories,
    vaults,
    orderedCategories,
    shownVaults,
    counts,
    category,
    ask,
    deleteVault,
    startSelecting,
    stopSelecting,
    toggleSelected,
    selectAllOrNone,
    moveSelected,
    deleteSelected,
    togglePinned,
    moveVault,
  }
}

export type Store = ReturnType<typeof makeStore>
let made: Store | undefined

// The page's one store, made on the first call.
export function useStore(): Store {
  return (made ??= makeStore())
}

// The Replica's lists are plain data and its records are changed in place, which Vue does not see. A component
// that shows them calls this in its setup: it is drawn again after every change of the Replica, and what it
// computes from them with the `computed` given here is computed again then. Content handed to another
// component's slot is drawn by that component, not by this one: it reads records through such a computed value.
export function useRecords(): { computed: <T>(get: () => T) => ComputedRef<T> } {
  const { replicaRef, revision } = useStore()
  const instance = getCurrentInstance()
  if (!instance) throw new Error("useRecords() belongs in a component's setup")
  watch(revision, () => instance.proxy?.$forceUpdate())
  return {
    computed: <T>(get: () => T) =>
      computed(() => {
        void replicaRef.value
        void revision.value
        return get()
      }),
  }
}
