// The live update channel: "PING" after 5 s of silence, given up after 5 s more, a new attempt every 5 s.
export interface LiveHandlers {
  onOpen(): void
  onError(): void
  onMessage(text: string): void
  // The server refused the auth code instead of upgrading.
  onAuthError(): void
}

export class LiveClient {
  private socket: WebSocket | null = null
  private stopped = false
  private pingTimer: ReturnType<typeof setTimeout> | undefined
  private pongTimer: ReturnType<typeof setTimeout> | undefined
  private retryTimer: ReturnType<typeof setTimeout> | undefined

  constructor(
    private readonly url: () => string,
    private readonly handlers: LiveHandlers,
    private readonly checkAuth: () => Promise<boolean>,
    readonly interval = 5000,
  ) {}

  start() {
    this.attempt()
  }

  stop() {
    this.stopped = true
    clearTimeout(this.pingTimer)
    clearTimeout(this.pongTimer)
    clearTimeout(this.retryTimer)
    this.socket?.close()
    this.socket = null
  }

  private attempt() {
    if (this.stopped) return
    this.socket?.close()
    let failed = false
    let opened = false
    const socket = new WebSocket(this.url())
    this.socket = socket
    const fail = () => {
      if (this.stopped || failed || this.socket !== socket) return
      failed = true
      clearTimeout(this.pingTimer)
      clearTimeout(this.pongTimer)
      socket.close()
      this.handlers.onError()
      // A refused upgrade looks like any failed connection to a browser; ask the server whether the code holds.
      if (!opened)
        this.checkAuth().then(
          (valid) => valid || this.handlers.onAuthError(),
          () => {},
        )
      this.retryTimer = setTimeout(() => this.attempt(), this.interval)
    }
    const armPing = () => {
      clearTimeout(this.pingTimer)
      clearTimeout(this.pongTimer)
      this.pingTimer = setTimeout(() => {
        if (socket.readyState === WebSocket.OPEN) socket.send('PING')
        this.pongTimer = setTimeout(fail, this.interval)
      }, this.interval)
    }
    socket.onopen = () => {
      opened = true
      this.handlers.onOpen()
      armPing()
    }
    socket.onmessage = (event) => {
      if (this.stopped) return socket.close()
      armPing()
      if (event.data !== 'PONG' && typeof event.data === 'string') this.handlers.onMessage(event.data)
    }
    socket.onerror = fail
    socket.onclose = fail
  }
}
