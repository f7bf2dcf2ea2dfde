// Drawing and presenting one window by the GPU path or the CPU path.
//
// Sections: telling a software rasteriser; choosing the path; drawing and
// presenting; the report's name; freeing.
#include "run/present.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
#include "draw/frame.h"
#include "run/screen.h"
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

// ---- choosing the path ---------------------------------------------------------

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

int present_cpu_path_chosen(int* cpu) {
    PathChoice choice;
    *cpu = 0;
    if (!read_path_choice(&choice)) return 0;
    *cpu = choice == CHOICE_CPU || (choice == CHOICE_AUTOMATIC && !machine_has_gpu_device());
    return 1;
}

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

static SDL_Renderer* create_accelerated(SDL_Window* window, int vsync) {
    Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    return SDL_CreateRenderer(window, -1, flags);
}

int present_setup(ScreenWindow* record, int vsync, FontSet* fonts, const Style* style, int messages,
                  uint64_t seed) {
    PathChoice choice;
    if (!read_path_choice(&choice)) return 0;

    // Without this hint SDL would back the window surface on X11 with a
    // texture of a new OpenGL renderer, the very rasteriser the CPU path
    // avoids; with it the surface is plain memory sent by MIT-SHM.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    SDL_Renderer* renderer = nullptr;
    int cpu = choice == CHOICE_CPU || (choice == CHOICE_AUTOMATIC && !machine_has_gpu_device());
    if (!cpu) {
        renderer = create_accelerated(record->window, vsync);
        if (choice == CHOICE_AUTOMATIC) cpu = !renderer || present_renderer_is_software(renderer);
    }
    if (cpu) {
        if (renderer) SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        if (cpu_window_surface(record->window)) {
            record->cpu_frame = cpu_frame_create();
            record->scene = scene_create_cpu(fonts, style, messages, seed);
            return 1;
        }
        // No surface the compositor can use: a renderer after all.
        renderer = create_accelerated(record->window, vsync);
    }
    if (!renderer) renderer = SDL_CreateRenderer(record->window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error_textf("The screen could not be drawn on: %s", SDL_GetError());
        return 0;
    }
    record->renderer = renderer;
    record->scene = scene_create(renderer, fonts, style, messages, seed);
    return 1;
}

// ---- drawing and presenting ----------------------------------------------------

void present_output_size(const ScreenWindow* record, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (record->renderer) {
        SDL_GetRendererOutputSize(record->renderer, width, height);
    } else {
        SDL_GetWindowSizeInPixels(record->window, width, height);
    }
}

void present_frame(ScreenWindow* record) {
    if (record->renderer) {
        render_frame(record->scene);
        SDL_RenderPresent(record->renderer);
        return;
    }
    // After a size change SDL makes a new surface here; a surface at other
    // pixels (new memory, unknown contents) is drawn and sent whole.
    SDL_Surface* surface = cpu_window_surface(record->window);
    if (!surface || surface->w != record->scene->width || surface->h != record->scene->height) {
        return;  // a minimised window, or a size the scene has not restarted for yet
    }
    int fresh = surface->pixels != record->cpu_pixels;
    record->cpu_pixels = surface->pixels;
    const SDL_Rect* rects = nullptr;
    int count = cpu_frame_render(record->cpu_frame, record->scene, surface, fresh, &rects);
    if (fresh || record->repaint) {
        SDL_UpdateWindowSurface(record->window);
    } else if (count > 0) {
        SDL_UpdateWindowSurfaceRects(record->window, rects, count);
    }
    record->repaint = 0;
}

void present_repaint(ScreenWindow* record) {
    record->repaint = 1;
}

int present_claims_vsync(const ScreenWindow* record) {
    SDL_RendererInfo info;
    if (!record->renderer || SDL_GetRendererInfo(record->renderer, &info) != 0) return 0;
    return (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
}

// ---- the report's name -----------------------------------------------------------

void present_describe(const ScreenWindow* record, char* text, size_t size) {
    SDL_RendererInfo info;
    if (!record->renderer) {
        snprintf(text, size, "software (cpu path)");
    } else if (SDL_GetRendererInfo(record->renderer, &info) == 0 && info.name) {
        snprintf(text, size, "%s (gpu path)", info.name);
    } else {
        snprintf(text, size, "unknown (gpu path)");
    }
}

// ---- freeing ----------------------------------------------------------------------

void present_free(ScreenWindow* record) {
    if (record->scene) scene_free(record->scene);
    if (record->cpu_frame) cpu_frame_free(record->cpu_frame);
    if (record->renderer) SDL_DestroyRenderer(record->renderer);
    record->scene = nullptr;
    record->cpu_frame = nullptr;
    record->renderer = nullptr;
}
