// The two ways of presenting into an SDL window: sdl_renderer (GPU path)
// and sdl_surface (CPU path), and the choice between them.
//
// Sections: telling a software rasteriser; the GPU way; the CPU way;
// choosing the way.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "present/present.h"

#ifdef __linux__
#include <dirent.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <d3d11.h>
#include <d3d9.h>
#include <dxgi.h>
#include <windows.h>
#endif

#include "base/error_text.h"
#include "draw/cpu_frame.h"
#include "scene/scene.h"

// ---- telling a software rasteriser ---------------------------------------

// GL_RENDERER strings of rasterisers that run on the CPU, matched anywhere in
// the string ("llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa X11 swrast" ...).
static const char* const SOFTWARE_GL_RENDERERS[] = {
    "llvmpipe",             // Mesa, LLVM-compiled shaders
    "softpipe",             // Mesa reference rasteriser
    "swrast",               // Mesa's classic software rasteriser
    "Software Rasterizer",  // Mesa's older name for it
    "GDI Generic",          // Windows' OpenGL 1.1 without a GPU driver
};

enum {
    GL_RENDERER_NAME = 0x1F01,  // the glGetString name of GL_RENDERER
    // Windows' WARP adapter ("Microsoft Basic Render Driver"), the one a
    // machine without a GPU driver gets, by PCI vendor and device.
    WARP_VENDOR_ID = 0x1414,
    WARP_DEVICE_ID = 0x008C,
};

#ifdef _WIN32
#define GL_CALL __stdcall
#else
#define GL_CALL
#endif
typedef const unsigned char*(GL_CALL* GlGetString)(unsigned int name);

// Reads GL_RENDERER from the context SDL's OpenGL renderer made current when
// it was created.
static int gl_is_software(void) {
    if (!SDL_GL_GetCurrentContext()) return 0;
    GlGetString get_string = (GlGetString)SDL_GL_GetProcAddress("glGetString");
    if (!get_string) return 0;
    const char* name = (const char*)get_string(GL_RENDERER_NAME);
    if (!name) return 0;
    for (size_t i = 0; i < sizeof SOFTWARE_GL_RENDERERS / sizeof SOFTWARE_GL_RENDERERS[0]; i++) {
        if (strstr(name, SOFTWARE_GL_RENDERERS[i])) return 1;
    }
    return 0;
}

#ifdef _WIN32
static int adapter_is_warp(unsigned vendor, unsigned device, const char* description) {
    return (vendor == WARP_VENDOR_ID && device == WARP_DEVICE_ID) ||
           strstr(description, "Microsoft Basic Render Driver") != nullptr;
}

// SDL hands out the device with a reference taken; it is given back here.
static int d3d9_is_warp(SDL_Renderer* renderer) {
    IDirect3DDevice9* device = SDL_RenderGetD3D9Device(renderer);
    if (!device) return 0;
    int warp = 0;
    IDirect3D9* d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS creation;
    if (device->GetDirect3D(&d3d) == D3D_OK && device->GetCreationParameters(&creation) == D3D_OK) {
        D3DADAPTER_IDENTIFIER9 id;
        memset(&id, 0, sizeof id);
        if (d3d->GetAdapterIdentifier(creation.AdapterOrdinal, 0, &id) == D3D_OK) {
            id.Description[sizeof id.Description - 1] = 0;
            warp = adapter_is_warp(id.VendorId, id.DeviceId, id.Description);
        }
    }
    if (d3d) d3d->Release();
    device->Release();
    return warp;
}

static int d3d11_is_warp(SDL_Renderer* renderer) {
    ID3D11Device* device = SDL_RenderGetD3D11Device(renderer);
    if (!device) return 0;
    int warp = 0;
    IDXGIDevice* dxgi = nullptr;
    IDXGIAdapter* adapter = nullptr;
    if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), (void**)&dxgi)) &&
        SUCCEEDED(dxgi->GetAdapter(&adapter))) {
        DXGI_ADAPTER_DESC desc;
        memset(&desc, 0, sizeof desc);
        if (SUCCEEDED(adapter->GetDesc(&desc))) {
            char description[128];
            WideCharToMultiByte(CP_UTF8, 0, desc.Description, -1, description,
                                (int)sizeof description, nullptr, nullptr);
            description[sizeof description - 1] = 0;
            warp = adapter_is_warp(desc.VendorId, desc.DeviceId, description);
        }
    }
    if (adapter) adapter->Release();
    if (dxgi) dxgi->Release();
    device->Release();
    return warp;
}
#endif

int present_renderer_is_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return 0;
    if ((info.flags & SDL_RENDERER_SOFTWARE) || strcmp(info.name, "software") == 0) return 1;
    if (strncmp(info.name, "opengl", 6) == 0) return gl_is_software();  // opengl, opengles2
#ifdef _WIN32
    if (strcmp(info.name, "direct3d") == 0) return d3d9_is_warp(renderer);
    if (strcmp(info.name, "direct3d11") == 0) return d3d11_is_warp(renderer);
#endif
    return 0;
}

#ifdef __linux__
// Mesa reaches a GPU through a DRM device (/dev/dri/card*, renderD*), NVIDIA's
// own driver through /dev/nvidiactl. Without any of them OpenGL can only be a
// software rasteriser, and making one just to read its name would load LLVM
// and compile llvmpipe's shaders: about 70 MB more peak memory (100 MB against
// 29 MB for the whole saver at 1920x1080) and a tenth of a second.
static int machine_has_gpu_device(void) {
    if (access("/dev/nvidiactl", F_OK) == 0) return 1;
    DIR* dir = opendir("/dev/dri");
    if (!dir) return 0;
    int found = 0;
    while (const dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "card", 4) == 0 || strncmp(entry->d_name, "renderD", 7) == 0) {
            found = 1;
            break;
        }
    }
    closedir(dir);
    return found;
}
#else
static int machine_has_gpu_device(void) {
    return 1;  // ask the renderer
}
#endif

// ---- the GPU way ---------------------------------------------------------------

struct SdlRendererState {
    SDL_Window* window;  // borrowed
    SDL_Renderer* renderer;
};

static SDL_Renderer* create_accelerated(SDL_Window* window, int vsync) {
    Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    return SDL_CreateRenderer(window, -1, flags);
}

// Takes target->renderer, else an accelerated renderer, else SDL's software one.
static int sdl_renderer_setup(Presenter* presenter, const PresentTarget* target) {
    SDL_Renderer* renderer = target->renderer;
    if (!renderer) renderer = create_accelerated(target->window, target->vsync);
    if (!renderer) renderer = SDL_CreateRenderer(target->window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error_textf("The screen could not be drawn on: %s", SDL_GetError());
        return 0;
    }
    SdlRendererState* state = (SdlRendererState*)calloc(1, sizeof(SdlRendererState));
    if (!state) {
        SDL_DestroyRenderer(renderer);
        error_textf("The screen could not be drawn on: out of memory");
        return 0;
    }
    state->window = target->window;
    state->renderer = renderer;
    presenter->state = state;
    return 1;
}

static Scene* sdl_renderer_scene_create(Presenter* presenter, FontSet* fonts, const Style* style,
                                        int messages, uint64_t seed) {
    const SdlRendererState* state = (const SdlRendererState*)presenter->state;
    return scene_create(state->renderer, fonts, style, messages, seed);
}

static void sdl_renderer_drawable_size(const Presenter* presenter, int* width, int* height) {
    const SdlRendererState* state = (const SdlRendererState*)presenter->state;
    *width = 0;
    *height = 0;
    SDL_GetRendererOutputSize(state->renderer, width, height);
}

static int sdl_renderer_frame(Presenter* presenter, Scene* scene) {
    SdlRendererState* state = (SdlRendererState*)presenter->state;
    scene_render(scene);
    SDL_RenderPresent(state->renderer);
    return 1;
}

// Whole frames are presented anyway.
static void sdl_renderer_repaint(Presenter*) {}

static int sdl_renderer_claims_vsync(const Presenter* presenter) {
    const SdlRendererState* state = (const SdlRendererState*)presenter->state;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(state->renderer, &info) != 0) return 0;
    return (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
}

static void sdl_renderer_describe(const Presenter* presenter, char* text, size_t size) {
    const SdlRendererState* state = (const SdlRendererState*)presenter->state;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(state->renderer, &info) == 0 && info.name) {
        snprintf(text, size, "%s (gpu path)", info.name);
    } else {
        snprintf(text, size, "unknown (gpu path)");
    }
}

static void sdl_renderer_free(Presenter* presenter) {
    SdlRendererState* state = (SdlRendererState*)presenter->state;
    SDL_DestroyRenderer(state->renderer);
    free(state);
}

// clang-format off
const PresentWay present_sdl_renderer = {
    "sdl_renderer",                  // name
    sdl_renderer_setup,              // setup
    sdl_renderer_scene_create,       // scene_create
    sdl_renderer_drawable_size,      // drawable_size
    sdl_renderer_frame,              // frame
    sdl_renderer_repaint,            // repaint
    sdl_renderer_claims_vsync,       // claims_vsync
    sdl_renderer_describe,           // describe
    sdl_renderer_free,               // free
};
// clang-format on

// ---- the CPU way ----------------------------------------------------------------

struct SdlSurfaceState {
    SDL_Window* window;  // borrowed
    CpuFrame* cpu_frame;
    const void* cpu_pixels;  // the window surface's pixels last drawn into
    int32_t repaint;         // 1: send the whole surface with the next frame
};

// The compositor writes 32-bit pixels in these four orders; a window surface
// of another format (a 16-bit display) is drawn by a renderer instead.
static int cpu_format_supported(Uint32 format) {
    return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_XRGB8888 ||
           format == SDL_PIXELFORMAT_ABGR8888 || format == SDL_PIXELFORMAT_XBGR8888;
}

// The window's own surface, when the compositor can draw into it.
static SDL_Surface* cpu_window_surface(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || !cpu_format_supported(surface->format->format)) return nullptr;
    return surface;
}

static int sdl_surface_setup(Presenter* presenter, const PresentTarget* target) {
    if (!cpu_window_surface(target->window)) {
        error_textf("The window has no surface the CPU path can draw into: %s", SDL_GetError());
        return 0;
    }
    SdlSurfaceState* state = (SdlSurfaceState*)calloc(1, sizeof(SdlSurfaceState));
    CpuFrame* frame = state ? cpu_frame_create() : nullptr;
    if (!frame) {
        free(state);
        error_textf("The screen could not be drawn on: out of memory");
        return 0;
    }
    state->window = target->window;
    state->cpu_frame = frame;
    presenter->state = state;
    return 1;
}

static void sdl_surface_drawable_size(const Presenter* presenter, int* width, int* height) {
    const SdlSurfaceState* state = (const SdlSurfaceState*)presenter->state;
    *width = 0;
    *height = 0;
    SDL_GetWindowSizeInPixels(state->window, width, height);
}

static int sdl_surface_frame(Presenter* presenter, Scene* scene) {
    SdlSurfaceState* state = (SdlSurfaceState*)presenter->state;
    // After a size change SDL makes a new surface here; a surface at other
    // pixels (new memory, unknown contents) is drawn and sent whole.
    SDL_Surface* surface = cpu_window_surface(state->window);
    if (!surface || surface->w != scene->width || surface->h != scene->height) {
        return 1;  // a minimised window, or a size the scene has not restarted for yet
    }
    int fresh = surface->pixels != state->cpu_pixels;
    state->cpu_pixels = surface->pixels;
    const SDL_Rect* rects = nullptr;
    int count = scene_render_cpu(scene, state->cpu_frame, surface, fresh, &rects);
    if (fresh || state->repaint) {
        SDL_UpdateWindowSurface(state->window);
    } else if (count > 0) {
        SDL_UpdateWindowSurfaceRects(state->window, rects, count);
    }
    state->repaint = 0;
    return 1;
}

static void sdl_surface_repaint(Presenter* presenter) {
    ((SdlSurfaceState*)presenter->state)->repaint = 1;
}

// Sending the surface never waits for the display.
static int sdl_surface_claims_vsync(const Presenter*) {
    return 0;
}

static void sdl_surface_describe(const Presenter*, char* text, size_t size) {
    snprintf(text, size, "software (cpu path)");
}

// The window surface belongs to the window.
static void sdl_surface_free(Presenter* presenter) {
    SdlSurfaceState* state = (SdlSurfaceState*)presenter->state;
    cpu_frame_free(state->cpu_frame);
    free(state);
}

// clang-format off
const PresentWay present_sdl_surface = {
    "sdl_surface",                   // name
    sdl_surface_setup,               // setup
    present_cpu_scene_create,        // scene_create
    sdl_surface_drawable_size,       // drawable_size
    sdl_surface_frame,               // frame
    sdl_surface_repaint,             // repaint
    sdl_surface_claims_vsync,        // claims_vsync
    sdl_surface_describe,            // describe
    sdl_surface_free,                // free
};
// clang-format on

// ---- choosing the way -------------------------------------------------------------

enum PathChoice { CHOICE_AUTOMATIC, CHOICE_GPU, CHOICE_CPU };

// MIROVEL_RENDERER: unset or empty = automatic. 0 for any other value than
// gpu or cpu (message in error_text): a misspelt choice must not silently
// test the other path.
static int read_path_choice(PathChoice* choice) {
    const char* value = getenv("MIROVEL_RENDERER");
    *choice = CHOICE_AUTOMATIC;
    if (!value || !value[0]) return 1;
    if (strcmp(value, "gpu") == 0) {
        *choice = CHOICE_GPU;
    } else if (strcmp(value, "cpu") == 0) {
        *choice = CHOICE_CPU;
    } else {
        error_textf("MIROVEL_RENDERER is \"%.100s\": use gpu or cpu (or leave it unset).", value);
        return 0;
    }
    return 1;
}

// The CPU path before any renderer is made: asked for, or no GPU to ask.
static int cpu_path_at_first(PathChoice choice) {
    return choice == CHOICE_CPU || (choice == CHOICE_AUTOMATIC && !machine_has_gpu_device());
}

int present_cpu_path_chosen(int* cpu) {
    PathChoice choice;
    *cpu = 0;
    if (!read_path_choice(&choice)) return 0;
    *cpu = cpu_path_at_first(choice);
    return 1;
}

int present_setup_window(Presenter* presenter, SDL_Window* window, int vsync) {
    PathChoice choice;
    if (!read_path_choice(&choice)) return 0;

    // Without this hint SDL would back the window surface on X11 with a
    // texture of a new OpenGL renderer, the very rasteriser the CPU path
    // avoids; with it the surface is plain memory sent by MIT-SHM.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    PresentTarget target;
    memset(&target, 0, sizeof target);
    target.window = window;
    target.vsync = vsync;
    int cpu = cpu_path_at_first(choice);
    if (!cpu) {
        target.renderer = create_accelerated(window, vsync);
        if (choice == CHOICE_AUTOMATIC) {
            cpu = !target.renderer || present_renderer_is_software(target.renderer);
        }
    }
    if (cpu) {
        if (target.renderer) SDL_DestroyRenderer(target.renderer);
        target.renderer = nullptr;
        if (cpu_window_surface(window)) {
            return presenter_setup(presenter, &present_sdl_surface, &target);
        }
        // No surface the compositor can use: a renderer after all.
    }
    return presenter_setup(presenter, &present_sdl_renderer, &target);
}
