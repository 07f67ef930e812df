/* Marks the library's public surface; everything else stays hidden. */
#ifndef VANTRY_EXPORT_H_
#define VANTRY_EXPORT_H_

#if defined(_WIN32)
#if defined(VANTRY_BUILDING)
#define VANTRY_API __declspec(dllexport)
#elif defined(VANTRY_STATIC)
#define VANTRY_API
#else
#define VANTRY_API __declspec(dllimport)
#endif
#else
#define VANTRY_API __attribute__((visibility("default")))
#endif

#endif /* VANTRY_EXPORT_H_ */
