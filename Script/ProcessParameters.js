// The script functions of the effect's packs. The packer fills each pack's object from its
// members' source parameters, then calls the pack's function with the frame's parameter getter;
// the function computes the members no single parameter gives. Vectors are written component by
// component: the packer reads the objects it declared, which must never be replaced.
//
// ES5 only (the packer's interpreter). Runs before the pack objects and ParamInd are declared,
// so they are reached only inside the functions.

// size * 0.5 * (x, y, z) scales of a shape, into the vec3 `out`.
function SetHalfSize(out, get, shape) {
    var half = 0.5 * get(shape + "size");
    out.x = half * get(shape + "xScale");
    out.y = half * get(shape + "yScale");
    out.z = half * get(shape + "zScale");
}

// A reader of model `ind`'s parameters by script name without the prefix.
function MakeGetter(g, prefix) {
    return function (name) {
        return g.Get(ParamInd[prefix + name]);
    };
}

function ProcessModel(g, m, ind) {
    var get = MakeGetter(g, "Model" + ind + "_");
    SetHalfSize(m.crop_shape_halfSize, get, "crop_shape_");
    SetHalfSize(m.splatColor_shape_halfSize, get, "effects_splatColor_shape_");
    SetHalfSize(m.splatOpacity_shape_halfSize, get, "effects_splatOpacity_shape_");
    var minValue = get("effects_splatOpacity_minValue");
    if (get("effects_splatOpacity_maxValue") < minValue) {
        m.model_effects_splatOpacity_maxValue = minValue;
    }
    SetHalfSize(m.splatScale_shape_halfSize, get, "effects_splatScale_shape_");
}

function ProcessNoise(g, n, ind) {
    var get = MakeGetter(g, "Model" + ind + "_effects_");
    var amplitude = get("noise_amplitude");
    n.noise_amplitude.x = amplitude * get("noise_xAmplitudeScale");
    n.noise_amplitude.y = amplitude * get("noise_yAmplitudeScale");
    n.noise_amplitude.z = amplitude * get("noise_zAmplitudeScale");

    var scale = get("noise_settings_scale");
    n.noise_scale.x = scale * get("noise_settings_xScale");
    n.noise_scale.y = scale * get("noise_settings_yScale");
    n.noise_scale.z = scale * get("noise_settings_zScale");
    n.noise_scale.w = scale;

    n.noise_seed = get("noise_settings_seed");
    SetHalfSize(n.noise_shape_halfSize, get, "noise_shape_");

    var displacement = get("splatDisplacement_scale");
    n.displacement_scale.x = displacement;
    n.displacement_scale.y = displacement;
    n.displacement_scale.z = displacement;
    if (!get("splatDisplacement_uniformScale")) {
        n.displacement_scale.x *= get("splatDisplacement_xScale");
        n.displacement_scale.y *= get("splatDisplacement_yScale");
        n.displacement_scale.z *= get("splatDisplacement_zScale");
    }
    SetHalfSize(n.displacement_shape_halfSize, get, "splatDisplacement_shape_");
}

function ProcessModel1(g) { ProcessModel(g, ModelConstants1, 1); }
function ProcessModel2(g) { ProcessModel(g, ModelConstants2, 2); }
function ProcessModel3(g) { ProcessModel(g, ModelConstants3, 3); }
function ProcessModel4(g) { ProcessModel(g, ModelConstants4, 4); }
function ProcessModel5(g) { ProcessModel(g, ModelConstants5, 5); }
function ProcessModel6(g) { ProcessModel(g, ModelConstants6, 6); }
function ProcessModel7(g) { ProcessModel(g, ModelConstants7, 7); }
function ProcessModel8(g) { ProcessModel(g, ModelConstants8, 8); }
function ProcessModel9(g) { ProcessModel(g, ModelConstants9, 9); }
function ProcessModel10(g) { ProcessModel(g, ModelConstants10, 10); }

function ProcessNoiseConstants1(g) { ProcessNoise(g, NoiseConstants1, 1); }
function ProcessNoiseConstants2(g) { ProcessNoise(g, NoiseConstants2, 2); }
function ProcessNoiseConstants3(g) { ProcessNoise(g, NoiseConstants3, 3); }
function ProcessNoiseConstants4(g) { ProcessNoise(g, NoiseConstants4, 4); }
function ProcessNoiseConstants5(g) { ProcessNoise(g, NoiseConstants5, 5); }
function ProcessNoiseConstants6(g) { ProcessNoise(g, NoiseConstants6, 6); }
function ProcessNoiseConstants7(g) { ProcessNoise(g, NoiseConstants7, 7); }
function ProcessNoiseConstants8(g) { ProcessNoise(g, NoiseConstants8, 8); }
function ProcessNoiseConstants9(g) { ProcessNoise(g, NoiseConstants9, 9); }
function ProcessNoiseConstants10(g) { ProcessNoise(g, NoiseConstants10, 10); }
