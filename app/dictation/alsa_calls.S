// ALSA's functions the microphone's capture calls (base/lazy_calls.inc): the first call opens the
// library (base::LateLibrary), so start-up neither loads it nor relocates against it. A call added there
// needs its name here: the link says "undefined reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_alsa
    LAZY_CALL qvx_alsa, snd_pcm_close
    LAZY_CALL qvx_alsa, snd_pcm_format_physical_width
    LAZY_CALL qvx_alsa, snd_pcm_hw_params
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_any
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_get_channels_min
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_set_access
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_set_channels
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_set_format
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_set_rate_near
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_sizeof
    LAZY_CALL qvx_alsa, snd_pcm_hw_params_test_format
    LAZY_CALL qvx_alsa, snd_pcm_open
    LAZY_CALL qvx_alsa, snd_pcm_readi
    LAZY_CALL qvx_alsa, snd_pcm_recover
    LAZY_CALL qvx_alsa, snd_pcm_start
    LAZY_CALL qvx_alsa, snd_pcm_state
    LAZY_CALL qvx_alsa, snd_pcm_wait
    LAZY_CALL qvx_alsa, snd_strerror
    LAZY_END qvx_alsa, libasound.so.2
