/* A capture device for the tests: ALSA plugin type "wavmic" that plays a WAV file into the capture
 * stream at the file's own rate, format and channel count (the only configuration it offers), then
 * silence. Options: "infile" (the WAV), "format" (offer another format name instead, to be refused),
 * "fail_after" (frames after which reads fail with EIO), "eof_note" (a file made once the WAV's data
 * has been read), "paced" (false: every read is answered at
 * once, as fast as the reader takes it). */

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    FILE* in;
    /* Bytes of the "data" chunk not yet read; at 0 the transfers deliver silence. */
    long data_left;
    snd_pcm_format_t format;
    unsigned channels, rate;
    long fail_after;
    int paced;
    char* eof_note;
    int timer;
    /* Both count frames. produced is the total handed out and decides when fail_after strikes; hw
       is the capture position since the last prepare, kept unwrapped and reduced to a buffer
       offset only when reported. */
    snd_pcm_uframes_t produced, hw;
    struct timespec started;
} wavmic_t;

static int wavmic_start(snd_pcm_ioplug_t* io)
{
    wavmic_t* w = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &w->started);
    if (!w->paced)
        return 0;
    /* The timer fires once per period: 1024 frames at 16000 Hz are 0.064 s, so 64,000,000 ns for
       both the first expiry and the interval. */
    double period = (double)io->period_size / io->rate;
    struct itimerspec t = { { 0, (long)(period * 1e9) }, { 0, (long)(period * 1e9) } };
    timerfd_settime(w->timer, 0, &t, NULL);
    return 0;
}

static int wavmic_stop(snd_pcm_ioplug_t* io)
{
    wavmic_t* w = io->private_data;
    if (!w->paced)
        return 0;
    /* A zero first expiry disarms the timer, so a stopped stream no longer wakes the poller. */
    struct itimerspec t = { { 0, 0 }, { 0, 0 } };
    timerfd_settime(w->timer, 0, &t, NULL);
    return 0;
}

static snd_pcm_sframes_t wavmic_pointer(snd_pcm_ioplug_t* io)
{
    wavmic_t* w = io->private_data;
    /* Unpaced, one period always waits; paced, what the clock has played, at most a buffer. */
    snd_pcm_uframes_t target = io->appl_ptr + (w->paced ? io->buffer_size : io->period_size);
    /* Half a second after the start at 16000 Hz, 8000 frames have elapsed. With a 4096-frame
       buffer and a reader at frame 4000 the limit is 8096, so 8000 stands; a reader still at 2000
       caps it at 6096. */
    if (w->paced) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double s = (now.tv_sec - w->started.tv_sec) + (now.tv_nsec - w->started.tv_nsec) / 1e9;
        snd_pcm_uframes_t elapsed = (snd_pcm_uframes_t)(s * io->rate);
        if (elapsed < target)
            target = elapsed;
    }
    /* The position only moves forward between two prepares, even when the new target comes out
       lower than the last. */
    if (target > w->hw)
        w->hw = target;
    return w->hw % io->buffer_size;
}

/* Fills the requested frames with what the file still has, then with silence, and reports the full
   size, so the end of the file does not end the stream. */
static snd_pcm_sframes_t wavmic_transfer(
    snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    wavmic_t* w = io->private_data;
    /* Tested before a transfer, not within it: with fail_after 1000 and transfers of 256 frames,
       four succeed and the fifth fails, after 1024 frames. 0 fails the first read, and a negative
       value turns the failure off. */
    if (w->fail_after >= 0 && w->produced >= (snd_pcm_uframes_t)w->fail_after)
        return -EIO;
    /* Bytes in one frame across all channels: 16-bit stereo gives 16 / 8 * 2 = 4. */
    size_t frame = (size_t)snd_pcm_format_physical_width(io->format) / 8 * io->channels;
    /* An area's first and step are in bits, hence the division by 8. Interleaved is the one access
       offered, so the first channel's area is the start of whole frames. */
    char* dst = (char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    size_t want = size * frame, got = 0;
    if (w->in && w->data_left > 0) {
        size_t n = want < (size_t)w->data_left ? want : (size_t)w->data_left;
        got = fread(dst, 1, n, w->in);
        w->data_left -= (long)got;
        /* The note appears when the last byte leaves the file, in the transfer that carries it.
           Freeing the path and clearing the pointer makes this happen once and keeps the close
           from freeing it again. */
        if (w->data_left == 0 && w->eof_note) {
            FILE* note = fopen(w->eof_note, "w");
            if (note)
                fclose(note);
            free(w->eof_note);
            w->eof_note = NULL;
        }
    }
    /* The silence call counts samples, not bytes or frames: 312 missing bytes of 16-bit audio are
       312 * 8 / 16 = 156 samples. It also picks the right silent value for the format, which for
       unsigned 8-bit is not zero. */
    if (got < want)
        snd_pcm_format_set_silence(io->format, dst + got, (unsigned)((want - got) * 8 / snd_pcm_format_physical_width(io->format)));
    w->produced += size;
    return (snd_pcm_sframes_t)size;
}

/* A wake-up of the descriptor is not yet data, so POLLIN is reported only when frames are
   available. */
static int wavmic_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned nfds, unsigned short* revents)
{
    wavmic_t* w = io->private_data;
    (void)nfds;
    /* Reading the timer clears its expirations; left unread, it would stay readable and every poll
       would return at once. The descriptor is non-blocking, so a read with nothing pending just
       fails and is ignored. */
    if (w->paced && (pfd[0].revents & POLLIN)) {
        uint64_t ticks;
        if (read(w->timer, &ticks, sizeof ticks) < 0) { }
    }
    *revents = (snd_pcm_avail_update(io->pcm) > 0) ? POLLIN : 0;
    return 0;
}

/* The io structure lies inside the device, so the device itself is freed last. */
static int wavmic_close(snd_pcm_ioplug_t* io)
{
    wavmic_t* w = io->private_data;
    if (w->in)
        fclose(w->in);
    close(w->timer);
    free(w->eof_note);
    free(w);
    return 0;
}

/* Rewinds the position but not the file, data_left or produced: a stream prepared again carries on
   in the WAV where it stopped. */
static int wavmic_prepare(snd_pcm_ioplug_t* io)
{
    wavmic_t* w = io->private_data;
    w->hw = 0;
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = wavmic_start,
    .stop = wavmic_stop,
    .pointer = wavmic_pointer,
    .transfer = wavmic_transfer,
    .close = wavmic_close,
    .prepare = wavmic_prepare,
    .poll_revents = wavmic_poll_revents,
};

/* Built byte by byte, so neither alignment nor host byte order matters: 80 3E 00 00 gives 0x3E80,
   which is 16000. The top byte is widened first because shifting it as an int could run into the
   sign bit. */
static uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

/* Reads the chunks up to "data"; the stream's configuration comes from "fmt ". */
static int read_header(wavmic_t* w)
{
    unsigned char h[12];
    if (fread(h, 1, 12, w->in) != 12 || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVE", 4))
        return -EINVAL;
    for (;;) {
        unsigned char c[8];
        if (fread(c, 1, 8, w->in) != 8)
            return -EINVAL;
        uint32_t size = le32(c + 4);
        /* Returns with the file standing at the first sample byte, where the transfers go on
           reading. */
        if (!memcmp(c, "data", 4)) {
            w->data_left = size;
            return 0;
        }
        if (!memcmp(c, "fmt ", 4)) {
            unsigned char f[16];
            if (size < 16 || fread(f, 1, 16, w->in) != 16)
                return -EINVAL;
            /* Tag 3 is IEEE float in a WAV header. For other tags the bit depth alone picks the
               format, and a depth not listed, such as 24, is refused. */
            unsigned tag = le16(f), bits = le16(f + 14);
            w->channels = le16(f + 2);
            w->rate = le32(f + 4);
            if (tag == 3)
                w->format = bits == 64 ? SND_PCM_FORMAT_FLOAT64_LE : SND_PCM_FORMAT_FLOAT_LE;
            else if (bits == 8)
                w->format = SND_PCM_FORMAT_U8;
            else if (bits == 16)
                w->format = SND_PCM_FORMAT_S16_LE;
            else if (bits == 32)
                w->format = SND_PCM_FORMAT_S32_LE;
            else
                return -EINVAL;
            /* The 16 bytes already read no longer need skipping: a chunk of 18 leaves 2. */
            size -= 16;
        }
        /* RIFF chunks are padded to an even length, so a chunk of 5 bytes takes 6. */
        if (fseek(w->in, size + (size & 1), SEEK_CUR) != 0)
            return -EINVAL;
    }
}

/* The device's options from its configuration block. */
typedef struct {
    /* The strings here belong to the configuration tree and are not freed with the options. */
    const char* infile;
    const char* format;
    const char* eof_note;
    long fail_after;
    int paced;
} wavmic_options_t;

static int read_options(snd_config_t* conf, wavmic_options_t* o)
{
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        /* These keys may stand in a device's block without being options of this one; other
           unknown keys fail the open, so a misspelt option does not pass unnoticed. */
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "infile"))
            snd_config_get_string(n, &o->infile);
        else if (!strcmp(id, "format"))
            snd_config_get_string(n, &o->format);
        else if (!strcmp(id, "fail_after"))
            snd_config_get_integer(n, &o->fail_after);
        else if (!strcmp(id, "eof_note"))
            snd_config_get_string(n, &o->eof_note);
        else if (!strcmp(id, "paced"))
            o->paced = snd_config_get_bool(n);
        else
            return -EINVAL;
    }
    return 0;
}

/* Copes with a half-built device: the file may be NULL and the timer negative when opening stopped
   early. */
static void free_wavmic(wavmic_t* w)
{
    if (w->in)
        fclose(w->in);
    if (w->timer >= 0)
        close(w->timer);
    free(w->eof_note);
    free(w);
}

/* Opens the file and the pacing timer; the device is freed on a failure. */
static int open_wavmic(const wavmic_options_t* o, wavmic_t** out)
{
    wavmic_t* w = calloc(1, sizeof *w);
    if (!w)
        return -ENOMEM;
    w->fail_after = o->fail_after;
    /* The configuration's strings go with it once the device is open. */
    w->eof_note = o->eof_note ? strdup(o->eof_note) : NULL;
    w->paced = o->paced;
    w->in = fopen(o->infile, "rb");
    int err = w->in ? read_header(w) : -errno;
    /* Only the offered name changes; the bytes still come from the file unconverted. */
    if (err == 0 && o->format) {
        w->format = snd_pcm_format_value(o->format);
        if (w->format == SND_PCM_FORMAT_UNKNOWN)
            err = -EINVAL;
    }
    /* Unpaced, the descriptor stays readable: an event counter never read. */
    w->timer = o->paced ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)
                        : eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    if (err == 0 && w->timer < 0)
        err = -errno;
    if (err < 0) {
        free_wavmic(w);
        return err;
    }
    *out = w;
    return 0;
}

/* The one access, format, channel count and rate the file has. */
static void set_params(wavmic_t* w)
{
    unsigned access[] = { SND_PCM_ACCESS_RW_INTERLEAVED };
    unsigned formats[] = { (unsigned)w->format };
    snd_pcm_ioplug_set_param_list(&w->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    snd_pcm_ioplug_set_param_list(&w->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    snd_pcm_ioplug_set_param_minmax(&w->io, SND_PCM_IOPLUG_HW_CHANNELS, w->channels, w->channels);
    snd_pcm_ioplug_set_param_minmax(&w->io, SND_PCM_IOPLUG_HW_RATE, w->rate, w->rate);
    /* For 16-bit mono these limits mean periods of 128 to 2048 frames. */
    snd_pcm_ioplug_set_param_minmax(&w->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 4096);
    snd_pcm_ioplug_set_param_minmax(&w->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
}

SND_PCM_PLUGIN_DEFINE_FUNC(wavmic)
{
    (void)root;
    /* Without options the device does not fail (-1) and is paced (1). */
    wavmic_options_t o = { NULL, NULL, NULL, -1, 1 };
    if (read_options(conf, &o) < 0 || !o.infile || stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;
    wavmic_t* w = NULL;
    int err = open_wavmic(&o, &w);
    if (err < 0)
        return err;
    w->io.version = SND_PCM_IOPLUG_VERSION;
    w->io.name = "test WAV microphone";
    w->io.callback = &callbacks;
    w->io.private_data = w;
    w->io.poll_fd = w->timer;
    w->io.poll_events = POLLIN;
    /* With mmap_rw off, ALSA moves the data through the transfer callback. */
    w->io.mmap_rw = 0;
    err = snd_pcm_ioplug_create(&w->io, name, stream, mode);
    /* Until creation succeeds the device has no PCM whose close would free it, so it is freed
       here; afterwards wavmic_close does that. */
    if (err < 0) {
        free_wavmic(w);
        return err;
    }
    /* The parameter calls work on the PCM, so they have to follow its creation. */
    set_params(w);
    *pcmp = w->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(wavmic)
