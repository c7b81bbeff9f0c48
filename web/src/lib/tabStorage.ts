// What a tab keeps in the browser's storage, read by the page's head script as well as by the application.

// The auth code, for this tab's session only.
export const authCodeKey = 'zava.authCode'
