// A protocol client on one tab's pages, in one of two steps the test runs around it.
// "covered", while something is open over the window: input and a screenshot are refused at once,
// and the time to each answer is printed.
// "pages": the history of five loads runs oldest first with the current one at its index, an entry
// id loads its entry, a load that cannot be done answers its errorText and the tab keeps its
// address, and the time from a new target to its first script's answer is printed.
// "self": navigates away from a page that loads itself again and again, each answered by its own
// load.
// Arguments: the endpoint's address, the test server's base URL, the step. Exits non-zero on the
// first failed check.

const CDP = require(process.env.QVX_CDP_CLIENT);
const assert = require('assert');

const [address, base, step, closedPort] = process.argv.slice(2);

async function main() {
    const client = await CDP({ target: address, local: true });
    const events = [];
    client.on('event', (m) => events.push(m));
    // Every answer is waited for a bounded time, so that one that never comes fails naming its call.
    const send = (method, params = {}, sessionId) => Promise.race([
        client.send(method, params, sessionId),
        new Promise((_, no) => setTimeout(() => no(new Error(method + ' was not answered in 60 s: '
            + JSON.stringify(params))), 60000).unref()),
    ]);
    const refusal = async (promise) => {
        try {
            await promise;
        } catch (e) {
            return e.response || { message: e.message };
        }
        throw new Error('expected a refusal');
    };
    const settle = async (test, what, ms = 30000) => {
        const end = Date.now() + ms;
        let last;
        while (Date.now() < end) {
            // A page that did not answer in time is asked again, within the same bound.
            try {
                last = await test();
            } catch (e) {
                last = 'refused: ' + (e && e.message);
            }
            if (last === true) return;
            await new Promise((ok) => setTimeout(ok, 50));
        }
        throw new Error(what + ': last saw ' + JSON.stringify(last));
    };

    const { targetInfos } = await send('Target.getTargets');
    const front = targetInfos[targetInfos.length - 1].targetId;
    const { sessionId } = await send('Target.attachToTarget', { targetId: front, flatten: true });
    await send('Page.enable', {}, sessionId);
    const evaluate = async (expression) => (await send('Runtime.evaluate', { expression }, sessionId)).result.value;

    if (step === 'covered') {
        const covered = "the built-in browser's page is not showing (is something open over it?)";
        let start = process.hrtime.bigint();
        const click = await refusal(send('Input.dispatchMouseEvent', { type: 'mousePressed', x: 5, y: 5, button: 'left', clickCount: 1 }, sessionId));
        const clickMs = Number(process.hrtime.bigint() - start) / 1e6;
        assert.equal(click.message, covered);
        start = process.hrtime.bigint();
        const shot = await refusal(send('Page.captureScreenshot', {}, sessionId));
        const shotMs = Number(process.hrtime.bigint() - start) / 1e6;
        assert.equal(shot.message, covered);
        // Printed, not judged against the 100 ms: a loaded machine must not fail the test. The
        // bound only tells an answer at once from the ten seconds of re-queued tries.
        console.log('covered page: a click refused in ' + clickMs.toFixed(1) + ' ms, a screenshot in '
            + shotMs.toFixed(1) + ' ms');
        assert.ok(clickMs < 3000 && shotMs < 3000, clickMs + ' ' + shotMs);
        await client.close();
        return;
    }

    if (step === 'self') {
        // A page that loads itself again 10 ms after each load: each navigate away from it is
        // answered by its own load, never with the page's own load's failure.
        await send('Page.navigate', { url: base + '/self' }, sessionId);
        await settle(async () => (await evaluate('document.title')) === 'Self' || (await evaluate('document.title')), 'the self-loading page');
        for (const path of ['/plain', '/links', '/colors']) {
            const nav = await send('Page.navigate', { url: base + path }, sessionId);
            assert.equal(nav.errorText, undefined, path + ': ' + JSON.stringify(nav));
            await settle(async () => (await evaluate('location.href')) === base + path || (await evaluate('location.href')), 'load ' + path);
            await send('Page.navigate', { url: base + '/self' }, sessionId);
            await settle(async () => (await evaluate('document.title')) === 'Self' || (await evaluate('document.title')), 'back to the self-loading page');
        }
        console.log('self-loading page: three navigates away, each answered by its own load');
        await client.close();
        return;
    }

    // Five loads, each waited for; the history then runs oldest first.
    const paths = ['about:blank', base + '/plain', base + '/links', base + '/colors', base + '/long'];
    for (const url of paths) {
        const nav = await send('Page.navigate', { url }, sessionId);
        assert.equal(nav.errorText, undefined, JSON.stringify(nav));
        await settle(async () => (await evaluate('location.href')) === url || (await evaluate('location.href')), 'load ' + url);
    }
    let history = await send('Page.getNavigationHistory', {}, sessionId);
    assert.deepEqual(history.entries.map((e) => e.url), paths, JSON.stringify(history));
    assert.equal(history.currentIndex, 4);
    assert.deepEqual(history.entries.map((e) => e.id), [0, 1, 2, 3, 4]);
    console.log('history: ' + history.entries.map((e) => e.url.replace(base, '')).join(', ') + ' at ' + history.currentIndex);

    // An entry id loads the entry it names; the entries after it stay, ahead.
    await send('Page.navigateToHistoryEntry', { entryId: 2 }, sessionId);
    await settle(async () => (await evaluate('location.href')) === base + '/links' || (await evaluate('location.href')), 'entry 2');
    await settle(async () => {
        history = await send('Page.getNavigationHistory', {}, sessionId);
        return history.currentIndex === 2 || history.currentIndex;
    }, 'index 2');
    assert.deepEqual(history.entries.map((e) => e.url), paths, JSON.stringify(history));
    await send('Page.navigateToHistoryEntry', { entryId: 0 }, sessionId);
    await settle(async () => (await evaluate('location.href')) === 'about:blank' || (await evaluate('location.href')), 'entry 0');
    // A blank page reached through the history is that page, not an address refused in its place.
    await settle(async () => {
        const { targetInfos } = await send('Target.getTargets');
        const t = targetInfos.find((i) => i.targetId === front);
        return t.url === 'about:blank' || t.url;
    }, 'the tab shows the blank entry');

    // Loads that cannot be done, a port nothing listens on and one WebKit does not allow: each
    // answers its errorText, and the tab keeps the address asked for.
    for (const refused of ['http://127.0.0.1:' + closedPort + '/gone', 'http://127.0.0.1:1/nothing']) {
        const failed = await send('Page.navigate', { url: refused }, sessionId);
        assert.equal(failed.frameId, front);
        assert.ok(failed.errorText && failed.errorText.startsWith('Cannot load ' + refused + ': '), JSON.stringify(failed));
        // The reason the pane shows, not that the load stopped.
        assert.ok(!failed.errorText.includes('the load stopped before a page came'), JSON.stringify(failed));
        console.log('failed load: ' + failed.errorText);
        await settle(async () => {
            const { targetInfos } = await send('Target.getTargets');
            const t = targetInfos.find((i) => i.targetId === front);
            return t.url === refused || t.url;
        }, 'the tab keeps the address');
    }

    // A new target's first script: the time from asking for the target to the script's answer.
    const start = process.hrtime.bigint();
    const made = await send('Target.createTarget', { url: 'about:blank' });
    const madeMs = Number(process.hrtime.bigint() - start) / 1e6;
    const attached = await send('Target.attachToTarget', { targetId: made.targetId, flatten: true });
    const first = await send('Runtime.evaluate', { expression: '6 * 7' }, attached.sessionId);
    const firstMs = Number(process.hrtime.bigint() - start) / 1e6;
    assert.equal(first.result.value, 42);
    console.log('new target: made in ' + madeMs.toFixed(0) + ' ms, its first script answered '
        + firstMs.toFixed(0) + ' ms after it was asked for');
    await send('Target.closeTarget', { targetId: made.targetId });
    await client.close();
}

main().then(() => process.exit(0), (e) => {
    console.log('FAILED: ' + (e && e.stack ? e.stack : JSON.stringify(e)));
    process.exit(1);
});
