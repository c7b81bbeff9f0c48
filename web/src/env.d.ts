/// <reference types="vite/client" />
declare const __ZAVA_PAYLOAD_IV__: string

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
