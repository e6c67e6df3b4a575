// The scene finds its layers and items by id and by handle, through what is
// added and removed; what it does not hold is not found.
#include <gtest/gtest.h>

#include "core/HostCore.h"
#include "model/Scene.h"

namespace {

TEST(SceneLookup, LayersAndItemsAreFoundByIdAndHandleWhileTheyAreHeld) {
    vhost::Host host{nullptr};
    vhost::Scene& sc = host.ext<vhost::Scene>();
    vhost::Layer& a = sc.addNullLayer("Twin");
    vhost::Layer& b = sc.addNullLayer("Twin");
    vhost::Layer& cam = sc.addCamera("Camera");
    ASSERT_NE(a.sourceId, b.sourceId);
    for (vhost::Layer* l : {&a, &b, &cam}) {
        EXPECT_EQ(sc.layerById(l->id), l);
        EXPECT_EQ(sc.layer(sc.handle(*l)), l);
    }
    for (vhost::Layer* l : {&a, &b}) {
        vhost::Item* it = sc.itemById(l->sourceId);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->id, l->sourceId);
        EXPECT_EQ(sc.item(sc.handle(*it)), it);
    }
    vhost::Item* comp = sc.itemById(sc.comp.itemId);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->kind, vhost::Item::Kind::Composition);
    // ids nothing has, handles of nothing held
    EXPECT_EQ(sc.itemById(cam.sourceId), nullptr);  // 0: no source
    EXPECT_EQ(sc.layerById(0), nullptr);
    EXPECT_EQ(sc.layerById(cam.id + 1), nullptr);
    EXPECT_EQ(sc.itemById(-1), nullptr);
    int other = 0;
    EXPECT_EQ(sc.layer(reinterpret_cast<AEGP_LayerH>(&other)), nullptr);
    EXPECT_EQ(sc.item(reinterpret_cast<AEGP_ItemH>(&other)), nullptr);
    EXPECT_EQ(sc.layer(reinterpret_cast<AEGP_LayerH>(comp)), nullptr);  // an item is no layer
    // a name two layers share finds the topmost, wherever it is moved
    EXPECT_EQ(sc.layerByName("Twin"), &a);
    sc.moveLayer(b, 0);
    EXPECT_EQ(sc.layerByName("Twin"), &b);
    EXPECT_EQ(sc.layerById(a.id), &a);

    // removing them all keeps the composition's item alone; ids go on
    const A_long aId = a.id, aSource = a.sourceId, camId = cam.id;
    sc.removeAll();
    EXPECT_EQ(sc.numLayers(), 0);
    for (A_long id : {aId, camId}) EXPECT_EQ(sc.layerById(id), nullptr);
    EXPECT_EQ(sc.itemById(aSource), nullptr);
    EXPECT_EQ(sc.itemById(sc.comp.itemId), comp);
    EXPECT_EQ(sc.item(sc.handle(*comp)), comp);
    vhost::Layer& c = sc.addNullLayer("Twin");
    EXPECT_GT(c.id, camId);
    EXPECT_EQ(sc.layerById(c.id), &c);
    EXPECT_EQ(sc.layer(sc.handle(c)), &c);
    EXPECT_NE(sc.itemById(c.sourceId), nullptr);
    EXPECT_EQ(sc.layerByName("Twin"), &c);
}

}  // namespace
