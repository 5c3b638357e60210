// The live-sharing controls drawn with the Chats screen: the header button, the composer's toggle
// with its teaser, and the pop-up's frame (its body is painted by live-pop.js).
export const headerShareButtonHtml = () =>
  `<button type="button" id="qc-header-share-btn" class="icon-btn" data-action="quickChatToggleLivePop"
      title="Share this conversation"><i class="bi bi-share"></i></button>`;

export const liveToggleHtml = () => `<span id="qc-live-teaser"
      class="qc-live-teaser hidden">Collaborating on a project? Start a multi-player chat.<button type="button"
      class="qc-live-teaser-x" data-action="quickChatDismissLiveTeaser" title="Dismiss">✕</button></span>
        <button type="button" id="qc-live-toggle" class="icon-btn qc-live-toggle" data-action="quickChatToggleLivePop"
            title="Share as a live link (currently private)"><i class="bi bi-lock"></i></button>`;

export const livePopHtml =
  () => `<div id="qc-live-backdrop" class="qc-live-backdrop hidden" data-action="quickChatCloseLivePop"></div>
  <div id="qc-live-pop" class="qc-live-pop hidden" role="dialog" aria-label="Live sharing">
    <div class="qc-live-head"><span class="qc-live-title">Live sharing</span
        ><button type="button" class="icon-btn" data-action="quickChatCloseLivePop" title="Close">✕</button
    ></div>
    <div id="qc-live-body" class="qc-live-body"></div>
  </div>`;
