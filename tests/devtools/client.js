// The DevTools endpoint driven by a real protocol client: versions, targets, flattened sessions,
// script evaluation, navigation with its events, a screenshot, input, targets made and closed,
// the refusals; then 1,000 evaluations over the one connection. Exits non-zero on the first
// failed check. Arguments: the endpoint's address, the test server's base URL.

const CDP = require(process.env.QVX_CDP_CLIENT);
const assert = require('assert');

const [address, base] = process.argv.slice(2);
const port = Number(new URL(address).port);

function pngSize(b64) {
    const bytes = Buffer.from(b64, 'base64');
    assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
    return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function main() {
    const version = await CDP.Version({ host: '127.0.0.1', port });
    assert.equal(version.Browser, 'velquin built-in browser (WebKitGTK)');
    assert.equal(version['Protocol-Version'], '1.3');

    const client = await CDP({ target: address, local: true });
    const events = [];
    const waiters = [];
    client.on('event', (m) => {
        events.push(m);
        for (const w of waiters.splice(0))
            if (!w.test(m)) waiters.push(w);
            else w.resolve(m);
    });
    const waitFor = (test, what, ms = 60000) => {
        const found = events.find(test);
        if (found) return Promise.resolve(found);
        return new Promise((resolve, reject) => {
            const w = { test, resolve };
            waiters.push(w);
            setTimeout(() => reject(new Error('no event: ' + what)), ms);
        });
    };
    const send = (method, params = {}, sessionId) => client.send(method, params, sessionId);
    const refusal = async (promise) => {
        try {
            await promise;
        } catch (e) {
            return e.response || { message: e.message };
        }
        throw new Error('expected a refusal');
    };

    const browser = await send('Browser.getVersion');
    assert.equal(browser.product, 'velquin built-in browser (WebKitGTK)');
    await send('Target.setDiscoverTargets', { discover: true });

    // A tab made in the background: the tab on screen stays the front one, listed last.
    let { targetInfos } = await send('Target.getTargets');
    const front = targetInfos[targetInfos.length - 1].targetId;
    const made = await send('Target.createTarget', { url: base + '/two', background: true });
    await waitFor((m) => m.method === 'Target.targetCreated' && m.params.targetInfo.targetId === made.targetId,
        'targetCreated');
    ({ targetInfos } = await send('Target.getTargets'));
    assert.deepEqual(targetInfos.map((t) => t.targetId), [made.targetId, front]);
    console.log('targets: ' + targetInfos.map((t) => t.targetId + ' ' + t.url).join(', '));

    // A flattened session on the front tab, announced before its answer.
    const seen = events.length;
    const { sessionId } = await send('Target.attachToTarget', { targetId: front, flatten: true });
    const attached = events.slice(seen).find((m) => m.method === 'Target.attachedToTarget');
    assert.ok(attached, 'attachedToTarget before the answer');
    assert.equal(attached.params.sessionId, sessionId);
    assert.match(sessionId, /^S\d+-\d+$/);
    await send('Page.enable', {}, sessionId);
    await send('Runtime.enable', {}, sessionId);

    // Navigation and its load events.
    const nav = await send('Page.navigate', { url: base + '/form' }, sessionId);
    assert.equal(nav.frameId, front);
    assert.equal(nav.loaderId, 'L' + front.slice(4));
    await waitFor((m) => m.method === 'Page.frameNavigated' && m.sessionId === sessionId && m.params.frame.url.endsWith('/form'),
        'frameNavigated');
    await waitFor((m) => m.method === 'Page.loadEventFired' && m.sessionId === sessionId, 'loadEventFired');
    await waitFor((m) => m.method === 'Page.frameStoppedLoading' && m.sessionId === sessionId, 'frameStoppedLoading');
    const bad = await send('Page.navigate', { url: 'file:///etc/passwd' }, sessionId);
    assert.equal(bad.errorText, 'the built-in browser opens http and https pages, not file:///etc/passwd');

    // Values, objects, a thrown error, a promise, statements.
    const evaluate = (expression, extra = {}) => send('Runtime.evaluate', { expression, ...extra }, sessionId);
    let r = await evaluate('1 + 1');
    assert.deepEqual(r.result, { type: 'number', value: 2, description: '2' });
    r = await evaluate('document.title');
    assert.deepEqual(r.result, { type: 'string', value: 'Form' });
    r = await evaluate('({ a: 1, b: [true, null] })', { returnByValue: true });
    assert.deepEqual(r.result, { type: 'object', value: { a: 1, b: [true, null] } });
    const body = (await evaluate('document.body')).result;
    assert.equal(body.subtype, 'node');
    assert.equal(body.className, 'HTMLBodyElement');
    assert.equal(body.description, 'body');
    assert.match(body.objectId, /^\d+\.\d+$/);
    r = await evaluate('(() => { throw new TypeError("bad"); })()');
    assert.equal(r.exceptionDetails.text, 'Uncaught');
    assert.ok(r.exceptionDetails.exception.description.startsWith('TypeError: bad'));
    r = await evaluate('new Promise((ok) => setTimeout(() => ok(5), 20))', { awaitPromise: true });
    assert.deepEqual(r.result, { type: 'number', value: 5, description: '5' });
    r = await evaluate('Promise.reject(new Error("no"))', { awaitPromise: true });
    assert.ok(r.exceptionDetails);
    r = await evaluate('let a = 1; a + 1');
    assert.equal(r.result.value, 2);
    r = await evaluate('0/0');
    assert.equal(r.result.unserializableValue, 'NaN');

    // A function called on an object handed out before, with an argument.
    r = await send('Runtime.callFunctionOn', {
        objectId: body.objectId,
        functionDeclaration: 'function (n) { return this.tagName + n; }',
        arguments: [{ value: 1 }],
    }, sessionId);
    assert.deepEqual(r.result, { type: 'string', value: 'BODY1' });
    r = await send('Runtime.callFunctionOn', { objectId: body.objectId.split('.')[0] + '.999999',
        functionDeclaration: 'function () { return 1; }' }, sessionId);
    assert.ok(r.exceptionDetails.exception.description.includes('Could not find object with given id'));

    // A screenshot of the viewport's size.
    const metrics = await send('Page.getLayoutMetrics', {}, sessionId);
    const shot = await send('Page.captureScreenshot', {}, sessionId);
    const [w, h] = pngSize(shot.data);
    assert.equal(w, Math.round(metrics.cssVisualViewport.clientWidth));
    assert.equal(h, Math.round(metrics.cssVisualViewport.clientHeight));
    console.log('screenshot: ' + w + ' x ' + h);
    const clipped = await send('Page.captureScreenshot', { clip: { x: 0, y: 0, width: 40, height: 30, scale: 2 } }, sessionId);
    assert.deepEqual(pngSize(clipped.data), [80, 60]);
    const huge = await refusal(send('Page.captureScreenshot', { clip: { x: 0, y: 0, width: 100000, height: 10, scale: 1 } }, sessionId));
    assert.equal(huge.message, 'the screenshot is too large');

    // The mouse focuses the field, a key and inserted text reach it.
    const box = (await evaluate('JSON.stringify(document.getElementById("f").getBoundingClientRect())')).result.value;
    const { x, y, width, height } = JSON.parse(box);
    const cx = x + width / 2, cy = y + height / 2;
    await send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx, y: cy }, sessionId);
    await send('Input.dispatchMouseEvent', { type: 'mousePressed', x: cx, y: cy, button: 'left', clickCount: 1 }, sessionId);
    await send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: cx, y: cy, button: 'left', clickCount: 1 }, sessionId);
    const clicked = async () => (await evaluate('window.clicks.length + " " + (document.activeElement && document.activeElement.id)')).result.value;
    for (let i = 0; i < 100 && (await clicked()) !== '1 f'; ++i) await new Promise((ok) => setTimeout(ok, 50));
    assert.equal(await clicked(), '1 f');
    await send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'q', code: 'KeyQ', text: 'q' }, sessionId);
    await send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'q', code: 'KeyQ' }, sessionId);
    await send('Input.insertText', { text: 'hello' }, sessionId);
    const value = async () => (await evaluate('document.getElementById("f").value')).result.value;
    for (let i = 0; i < 100 && (await value()) !== 'qhello'; ++i) await new Promise((ok) => setTimeout(ok, 50));
    assert.equal(await value(), 'qhello');
    // A replay plays its events in list order; one due before the last played is reported late.
    const played = await send('velq.input', { events: [
        { t: 0, method: 'Input.dispatchMouseEvent', params: { type: 'mouseMoved', x: 5, y: 5 } },
        { t: 100, method: 'Input.dispatchMouseEvent', params: { type: 'mouseMoved', x: 6, y: 6 } },
        { t: 50, method: 'Input.dispatchMouseEvent', params: { type: 'mouseMoved', x: 7, y: 7 } },
    ] }, sessionId);
    assert.equal(played.events, 3);
    assert.ok(played.lateMs >= 50, JSON.stringify(played));
    const notPlayed = await refusal(send('velq.input', { events: [{ method: 'Input.insertText' }] }, sessionId));
    assert.equal(notPlayed.message, 'velq.input plays mouse and key events, not Input.insertText');
    const unknownType = await refusal(send('Input.dispatchMouseEvent', { type: 'mouseTwirled' }, sessionId));
    assert.equal(unknownType.message, 'unknown mouse event type "mouseTwirled"');

    // A target made and closed, with its events; a session of the closed tab is refused.
    const other = await send('Target.createTarget', { url: base + '/two' });
    await waitFor((m) => m.method === 'Target.targetCreated' && m.params.targetInfo.targetId === other.targetId, 'created');
    const second = await send('Target.attachToTarget', { targetId: other.targetId, flatten: true });
    const closed = await send('Target.closeTarget', { targetId: other.targetId });
    assert.equal(closed.success, true);
    await waitFor((m) => m.method === 'Target.detachedFromTarget' && m.params.sessionId === second.sessionId, 'detached');
    await waitFor((m) => m.method === 'Target.targetDestroyed' && m.params.targetId === other.targetId, 'destroyed');
    const gone = await refusal(send('Runtime.evaluate', { expression: '1' }, second.sessionId));
    assert.equal(gone.message, 'Session with given id not found: ' + second.sessionId);
    const unknown = await refusal(send('Nope.nothing', {}, sessionId));
    assert.equal(unknown.code, -32601);
    assert.equal(unknown.message, "'Nope.nothing' wasn't found");
    await send('Target.closeTarget', { targetId: made.targetId });

    // 1,000 evaluations over the one connection, all answered; the rate is printed, not judged.
    const start = process.hrtime.bigint();
    // Every 20th call also asks for a redraw, so that the window draws frames while it answers.
    const answers = await Promise.all(Array.from({ length: 1000 }, (_, i) => {
        if (i % 20 === 0) send('Emulation.clearDeviceMetricsOverride', {}, sessionId);
        return evaluate(String(i) + ' * 2');
    }));
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    answers.forEach((a, i) => assert.equal(a.result.value, i * 2));
    console.log('evaluations: 1000 answered in ' + seconds.toFixed(2) + ' s, ' + (1000 / seconds).toFixed(0) + ' a second');
    await client.close();
}

main().then(() => process.exit(0), (e) => {
    console.log('FAILED: ' + (e && e.stack ? e.stack : JSON.stringify(e)));
    process.exit(1);
});
