// Debian's chromium, unless ZUVO_CHROMIUM names another build of it.
export const CHROMIUM = process.env.ZUVO_CHROMIUM || '/usr/bin/chromium';
