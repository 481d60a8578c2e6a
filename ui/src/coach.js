// The coach panel, reduced to its use of the bridge until its page is written: it reports
// its start and its errors, closes itself on request and when the run stops.
const zuvo = window.zuvo;
const report = (message) => zuvo.invoke("ui_report", { message }).catch(() => {});
window.addEventListener("error", (event) => report(`coach: ${event.message}`));
window.addEventListener("unhandledrejection", (event) => report(`coach: ${String(event.reason)}`));

const state = await zuvo.invoke("coach_state").catch((error) => ({ error }));
document.getElementById("status").textContent = state && state.error ? String(state.error) : "";
await zuvo.listen("stopped", () => zuvo.invoke("coach_close"));
document.getElementById("close").addEventListener("click", () => zuvo.invoke("coach_close"));
report("coach: ready");
