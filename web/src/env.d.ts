/// <reference types="vite/client" />
declare const __ZAVA_PAYLOAD_IV__: string
// The transport's worker's script, in the page's head script only.
declare const __ZAVA_WORKER_SCRIPT__: string

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
