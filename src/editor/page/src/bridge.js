// Posts to the program through the script message handler "bridge". Every post carries
// the sender token (the nonce of the page's bootstrap script), without which the program
// refuses it; "parameters" is always a JSON text.

export class Bridge {
  constructor(token, handler = () => globalThis.webkit?.messageHandlers?.bridge) {
    this.token = token;
    this.handler = handler;
  }

  post(moduleName, methodName, params = {}) {
    const handler = this.handler();
    if (!handler) return Promise.reject(new Error("bridge unavailable"));
    try {
      return Promise.resolve(handler.postMessage({ moduleName, methodName, parameters: JSON.stringify(params), token: this.token }));
    } catch (error) {
      return Promise.reject(error);
    }
  }
}
