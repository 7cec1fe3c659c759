#pragma once
// The script and template surface of the bundle system's asset types.
namespace Engine {

class TypeRegistry;

// Registers AssetBundle, TextAsset, Texture2D, Sprite, Material, AudioClip and AssetBundleManifest (the
// core types must be there already), and gives the built-in resources their loaders for these types:
// textures and sprites from ".png" (a sprite takes its pivot, pixels per unit and border from an optional
// "<name>.png.json" beside the picture, in the form of SpriteSettings), audio from ".wav" and ".ogg", text
// from ".txt" and ".bytes", materials from ".mat".
void RegisterBundleTypes(TypeRegistry& registry);

// Only the built-in resources' loaders; RegisterBundleTypes calls it. Safe to call again.
void RegisterBundleResourceLoaders();

}  // namespace Engine
